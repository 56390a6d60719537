// The memory display commands (d, db, dw, dl) and the hexadecimal and
// character output that every dump shares.
#include <cstdio>

#include "mem/mem.h"
#include "mem/memcmds.h"
#include "shell/scan.h"

// Where a display without an address starts: just behind the last one.
static uint32_t display_ptr = 0;

// Bytes shown by a display that gives no count: eight lines.
constexpr uint32_t DEFAULT_DISPLAY_COUNT = 0x80;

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

// The character column reads the bytes again one by one, so a word or long
// display makes its wide reads and then 16 byte reads.
static uint32_t mem_element(void*, uint32_t line, uint32_t i, int16_t bsize) {
    return getmem(line + i, bsize);
}
static uint8_t mem_byte(void*, uint32_t line, uint32_t i) { return uint8_t(getmem(line + i, 1)); }

static const dump_source memory_dump = {8, true, mem_element, mem_byte};

static void do_display(int16_t bsize) {
    uint32_t count = 0;
    last_size = bsize;
    if (getrange(&display_ptr, &count) < 2) count = DEFAULT_DISPLAY_COUNT;
    paged_dump(memory_dump, nullptr, &display_ptr, count, bsize);
}

void display() { do_display(last_size); }
void displayb() { do_display(1); }
void displayw() { do_display(2); }
void displayl() { do_display(4); }
