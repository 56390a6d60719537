// The paged dump that the memory and port displays share: lines of 16 bytes
// with the address, the elements and the character column, one line per
// pager count; and the hexadecimal and character output of every dump.
#include <cstdio>

#include "hw/hw.h"
#include "mem/mem.h"
#include "mem/memcmds.h"
#include "shell/cmdlin.h"

constexpr uint32_t DUMP_LINE_BYTES = 16;

char hex_to_asc(uint8_t val) {
    val &= 0xF;
    return char(val < 10 ? '0' + val : 'a' + (val - 10));
}

void print_Nhex(uint16_t digits, uint32_t val) {
    if (digits == 0) return;
    if (digits > 1) print_Nhex(uint16_t(digits - 1), val / 16);
    std::putchar(hex_to_asc(uint8_t(val & 0xF)));
}

void putasc(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    std::putchar(u >= 0x20 && u <= 0x7F ? u : '.');
}

// One line of at most 16 bytes from line; count is what is still to show.
// Every element is read as it is printed, then the character column's bytes,
// so the source sees its accesses in the order the line shows them.
static void dump_line(const dump_source& src, void* ctx, uint32_t line, uint32_t count,
                      int16_t bsize) {
    print_Nhex(src.addr_digits, line);
    for (uint32_t i = 0; i < DUMP_LINE_BYTES; i += uint32_t(bsize)) {
        if (i == 8) std::fputs(" -", stdout);
        std::putchar(' ');
        if (i < count) {
            print_Nhex(uint16_t(2 * bsize), src.element(ctx, line, i, bsize));
        } else {
            for (int k = 0; k < 2 * bsize; ++k) std::putchar(' ');
        }
    }
    std::fputs("  ", stdout);
    for (uint32_t i = 0; i < DUMP_LINE_BYTES; ++i) {
        if (i < count)
            putasc(char(src.byte(ctx, line, i)));
        else
            std::putchar(' ');
    }
    std::putchar('\n');
}

void paged_dump(const dump_source& src, void* ctx, uint32_t* pos, uint32_t count, int16_t bsize) {
    more(0);
    // A waiting key stops the dump before the next line and stays unread, so
    // it begins the next command line.
    while (!(src.stop_on_key && kbhit())) {
        dump_line(src, ctx, *pos, count, bsize);
        if (count <= DUMP_LINE_BYTES) {
            *pos += count;
            break;
        }
        if (!more(1)) break;  // *pos stays at the line just shown
        count -= DUMP_LINE_BYTES;
        *pos += DUMP_LINE_BYTES;
    }
    std::fflush(stdout);
}
