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

// Every character goes straight into standard output's own buffer, without
// the stream's lock (the program has one thread): a dump is a few characters
// per bus cycle, and a message that a failing access prints mid-line still
// lands exactly where it would.
static inline void put(char c) { putchar_unlocked(c); }

static void put_text(const char* text) {
    while (*text) put(*text++);
}

// Digits beyond the eighth are the zeros in front of a 32-bit value.
void print_Nhex(uint16_t digits, uint32_t val) {
    for (int k = int(digits) - 1; k >= 0; --k) put(k < 8 ? hex_to_asc(uint8_t(val >> (4 * k))) : '0');
}

void putasc(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    put(u >= 0x20 && u <= 0x7F ? char(u) : '.');
}

// One line of at most 16 bytes from line; count is what is still to show.
// Every element is read as it is printed, then the character column's bytes,
// so the source sees its accesses in the order the line shows them.
static void dump_line(const dump_source& src, void* ctx, uint32_t line, uint32_t count,
                      int16_t bsize) {
    print_Nhex(src.addr_digits, line);
    for (uint32_t i = 0; i < DUMP_LINE_BYTES; i += uint32_t(bsize)) {
        if (i == 8) put_text(" -");
        put(' ');
        if (i < count) {
            print_Nhex(uint16_t(2 * bsize), src.element(ctx, line, i, bsize));
        } else {
            for (int k = 0; k < 2 * bsize; ++k) put(' ');
        }
    }
    put_text("  ");
    for (uint32_t i = 0; i < DUMP_LINE_BYTES; ++i) {
        if (i < count)
            putasc(char(src.byte(ctx, line, i)));
        else
            put(' ');
    }
    put('\n');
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
