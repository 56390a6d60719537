// The memory display commands (d, db, dw, dl).
#include <cstdio>

#include "mem/mem.h"
#include "mem/dump_lines.h"
#include "mem/memcmds.h"
#include "mem/single_read.h"
#include "shell/scan.h"

// Where a display without an address starts: just behind the last one.
static uint32_t display_ptr = 0;

// Bytes shown by a display that gives no count: eight lines.
constexpr uint32_t DEFAULT_DISPLAY_COUNT = 0x80;

uint16_t single_read_flag = 0;

int use_single_read(const char*) {
    single_read_flag = 1;
    return -1;
}

// KEPT: the character column reads the bytes again one by one (not under
// -1), so a word or long display makes its wide reads and then 16 byte reads.
[[gnu::flatten]] static uint32_t mem_element(void*, uint32_t line, uint32_t i, int16_t bsize) {
    // A byte display is the common one: its reads take getmem's byte path.
    return bsize == 1 ? getmem(line + i, 1) : getmem(line + i, bsize);
}
[[gnu::flatten]] static uint8_t mem_byte(void*, uint32_t line, uint32_t i) {
    return uint8_t(getmem(line + i, 1));
}

// Known at compile time, so the dump's line loop makes these reads itself.
struct memory_dump_source {
    static constexpr uint16_t addr_digits = 8;
    static constexpr bool stop_on_key = true;
    static uint32_t element(void* ctx, uint32_t line, uint32_t i, int16_t bsize) {
        return mem_element(ctx, line, i, bsize);
    }
    static uint8_t byte(void* ctx, uint32_t line, uint32_t i) { return mem_byte(ctx, line, i); }
};

// With single_read_flag the values read are kept, little-endian as memory
// holds them, in a line buffer (the context) that the character column
// shows: a register with read side effects is read once per element.
static uint32_t kept_element(void* ctx, uint32_t line, uint32_t i, int16_t bsize) {
    auto* bytes = static_cast<uint8_t*>(ctx);
    uint32_t v = getmem(line + i, bsize);
    for (uint32_t k = 0; k < uint32_t(bsize) && i + k < 16; ++k) bytes[i + k] = uint8_t(v >> (8 * k));
    return v;
}
static uint8_t kept_byte(void* ctx, uint32_t, uint32_t i) { return static_cast<uint8_t*>(ctx)[i]; }

// Flattened, so that both reads of a byte are made in the line's loop.
[[gnu::flatten]] static void memory_paged_dump(void* ctx, uint32_t* pos, uint32_t count,
                                               int16_t bsize) {
    dump_detail::paged_dump_of(memory_dump_source{}, ctx, pos, count, bsize);
}

static const dump_source single_read_dump = {8, true, kept_element, kept_byte};

static void do_display(int16_t bsize) {
    uint32_t count = 0;
    last_size = bsize;
    if (getrange(&display_ptr, &count) < 2) count = DEFAULT_DISPLAY_COUNT;
    uint8_t line[16] = {};
    if (single_read_flag)
        paged_dump(single_read_dump, line, &display_ptr, count, bsize);
    else
        memory_paged_dump(line, &display_ptr, count, bsize);
}

void display() { do_display(last_size); }
void displayb() { do_display(1); }
void displayw() { do_display(2); }
void displayl() { do_display(4); }
