// What the memory command files share among themselves; nothing outside mem/
// (except its tests) includes this.
#pragma once
#include <cstdint>

// Largest block one copy may move: one 16-bit segment in the DOS build.
constexpr uint32_t REPMOVS_MAX = 0x10000;

// Copies bcount bytes (rounded up to whole elements) from src to dest with
// accesses of width bsize, strictly upward one element at a time.  1 on
// success; 0 for a count above 64K or a window that cannot be made.
int16_t repmovs(uint32_t src, uint32_t dest, uint32_t bcount, int16_t bsize);

char hex_to_asc(uint8_t val);

// Where a paged dump's lines come from (dump.cpp): the address's digits, one
// element of bsize bytes at byte i of the line that starts at line (read as
// it is printed), and the byte the character column shows at i.  ctx is
// passed through.
struct dump_source {
    uint16_t addr_digits;
    bool stop_on_key;  // a waiting key ends the dump before the next line
    uint32_t (*element)(void* ctx, uint32_t line, uint32_t i, int16_t bsize);
    uint8_t (*byte)(void* ctx, uint32_t line, uint32_t i);
};
// Shows count bytes from *pos in lines of 16, each counted with the pager:
// the address, the elements (" -" before the ninth byte, blanks past the
// count) and the character column.  *pos ends behind the last byte shown,
// or at the line shown last when the user stopped.
void paged_dump(const dump_source& src, void* ctx, uint32_t* pos, uint32_t count, int16_t bsize);
// "Illegal bytes size" for a width other than 1, 2 or 4.
// Out of line: it keeps its message buffer off the accesses' own path.
[[gnu::cold, gnu::noinline]] void illegal_width(int16_t bsize);

// Command handlers of mem_cmds.
void display();
void displayb();
void displayw();
void displayl();
void enter();
void enterb();
void enterw();
void enterl();
void fill();
void moveb();
void movew();
void movel();
void compare();
void search();
