// Physical memory access and dump helpers shared with other modules.
#pragma once
#include <cstdint>

uint32_t getmem(uint32_t physptr, int16_t bsize);
void setmem(uint32_t physptr, int16_t bsize, uint32_t val);
void print_Nhex(uint16_t digits, uint32_t val);
void putasc(char c);
