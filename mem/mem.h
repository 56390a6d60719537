// Physical memory access and dump helpers shared with other modules.
#pragma once
#include <cstdint>

// Width of the plain d and e commands: the last width a display or enter used.
extern int16_t last_size;

// One access of width bsize (1, 2 or 4) at a physical address, through a
// window made and released for this one call.  A window that cannot be made
// is never touched: getmem then returns 0 and setmem writes nothing.
uint32_t getmem(uint32_t physptr, int16_t bsize);
void setmem(uint32_t physptr, int16_t bsize, uint32_t val);

// The low `digits` hexadecimal digits of val, lowercase, leading zeros.
void print_Nhex(uint16_t digits, uint32_t val);
// c itself for 0x20..0x7F, otherwise '.'.
void putasc(char c);
