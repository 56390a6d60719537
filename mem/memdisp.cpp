// The memory display commands (d, db, dw, dl) and the dump output helpers
// that the port display shares.
#include <cstdio>

#include "hw/hw.h"
#include "mem/mem.h"
#include "mem/memcmds.h"
#include "shell/cmdlin.h"
#include "shell/scan.h"

// Where a display without an address starts: just behind the last one.
static uint32_t display_ptr = 0;

// Bytes shown by a display that gives no count: eight lines.
constexpr uint32_t DEFAULT_DISPLAY_COUNT = 0x80;
constexpr uint32_t LINE_BYTES = 16;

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

// One line of at most 16 bytes from ptr; count is what is still to show.
// The character column reads the bytes again one by one, so a word or long
// display makes its wide reads and then 16 byte reads.
static void display_line(uint32_t ptr, uint32_t count, int16_t bsize) {
    print_Nhex(8, ptr);
    for (uint32_t i = 0; i < LINE_BYTES; i += uint32_t(bsize)) {
        if (i == 8) std::fputs(" -", stdout);
        std::putchar(' ');
        if (i < count) {
            print_Nhex(uint16_t(2 * bsize), getmem(ptr + i, bsize));
        } else {
            for (int k = 0; k < 2 * bsize; ++k) std::putchar(' ');
        }
    }
    std::fputs("  ", stdout);
    for (uint32_t i = 0; i < LINE_BYTES; ++i) {
        if (i < count)
            putasc(char(getmem(ptr + i, 1)));
        else
            std::putchar(' ');
    }
    std::putchar('\n');
}

static void do_display(int16_t bsize) {
    uint32_t count = 0;
    last_size = bsize;
    if (getrange(&display_ptr, &count) < 2) count = DEFAULT_DISPLAY_COUNT;
    more(0);
    // A waiting key stops the display before the next line and stays
    // unread, so it begins the next command line.
    while (!kbhit()) {
        display_line(display_ptr, count, bsize);
        if (count <= LINE_BYTES) {
            display_ptr += count;
            break;
        }
        if (!more(1)) break;  // display_ptr stays at the line just shown
        count -= LINE_BYTES;
        display_ptr += LINE_BYTES;
    }
    std::fflush(stdout);
}

void display() { do_display(last_size); }
void displayb() { do_display(1); }
void displayw() { do_display(2); }
void displayl() { do_display(4); }
