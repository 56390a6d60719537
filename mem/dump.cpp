// The paged dump that the memory and port displays share: lines of 16 bytes
// with the address, the elements and the character column, one line per
// pager count; and the hexadecimal and character output of every dump.
#include <cstdio>

#include "mem/dump_lines.h"
#include "mem/mem.h"
#include "mem/memcmds.h"

using dump_detail::printable;
using dump_detail::put_hex;

char hex_to_asc(uint8_t val) {
    val &= 0xF;
    return char(val < 10 ? '0' + val : 'a' + (val - 10));
}

void print_Nhex(uint16_t digits, uint32_t val) {
    char text[16];
    if (digits > sizeof text) {
        for (uint16_t k = digits; k > sizeof text; --k) std::putchar('0');
        digits = sizeof text;
    }
    std::fwrite(text, 1, size_t(put_hex(text, digits, val) - text), stdout);
}

void putasc(char c) { std::putchar(printable(static_cast<unsigned char>(c))); }

void paged_dump(const dump_source& src, void* ctx, uint32_t* pos, uint32_t count, int16_t bsize) {
    dump_detail::paged_dump_of(src, ctx, pos, count, bsize);
}
