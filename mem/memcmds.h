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
// "Illegal bytes size" for a width other than 1, 2 or 4.
void illegal_width(int16_t bsize);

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
