// The memory display commands (d, db, dw, dl).
#include <cstdio>

#include "mem/mem.h"
#include "mem/memcmds.h"
#include "shell/scan.h"

// Where a display without an address starts: just behind the last one.
static uint32_t display_ptr = 0;

// Bytes shown by a display that gives no count: eight lines.
constexpr uint32_t DEFAULT_DISPLAY_COUNT = 0x80;

// The character column reads the bytes again one by one, so a word or long
// display makes its wide reads and then 16 byte reads.
[[gnu::flatten]] static uint32_t mem_element(void*, uint32_t line, uint32_t i, int16_t bsize) {
    // A byte display is the common one: its reads take getmem's byte path.
    return bsize == 1 ? getmem(line + i, 1) : getmem(line + i, bsize);
}
[[gnu::flatten]] static uint8_t mem_byte(void*, uint32_t line, uint32_t i) {
    return uint8_t(getmem(line + i, 1));
}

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
