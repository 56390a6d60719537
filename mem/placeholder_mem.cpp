// Placeholder until the memory and port commands land: empty tables.
#include "mem/mem.h"
#include "shell/mon.h"
#include <cstdio>

const cmd_struct portio_cmds[] = {cmd_end()};
const cmd_struct mem_cmds[] = {cmd_end()};
int16_t last_size = 1;
uint32_t getmem(uint32_t, int16_t) { return 0; }
void setmem(uint32_t, int16_t, uint32_t) {}
void print_Nhex(uint16_t digits, uint32_t val) {
    for (int i = digits - 1; i >= 0; --i) std::printf("%x", unsigned((val >> (4 * i)) & 0xF));
}
void putasc(char c) { std::putchar((c >= 0x20 && c <= 0x7F) ? c : '.'); }
