// Plain loops that make a command's bus cycles by calling the simulated bus
// directly: the yardstick of the command figures.  Each is written from what
// the command does (which element it reads, in what order, what it writes
// back), not from a recording, so it costs only the bus itself; the bench
// checks before timing that it makes the command's cycle trace exactly.
// Each returns something of what it read, so nothing can be left out.
#pragma once

#include <cstdint>

#include "platform/sim/sim.h"

namespace direct {

// c: the byte at src + i, then the byte at dst + i.
uint32_t compare(sim::Machine& m, uint32_t src, uint32_t dst, uint32_t len);

// s over [start, start + len) for the list at list_phys: the list's first
// byte once; at each position its first byte, and only where that equals
// the list's first byte, the position's and the list's bytes in turn from
// the first until one differs.
uint32_t search(sim::Machine& m, uint32_t start, uint32_t len, uint32_t list_phys, uint32_t list_len);

// db: per line of 16, each byte in turn, then each byte again for the
// character column.
uint32_t dump_bytes(sim::Machine& m, uint32_t start, uint32_t len);

// f with one value: the value written at start, then the upward byte copy
// that repeats it through the rest of the range.
uint32_t fill_one(sim::Machine& m, uint32_t start, uint32_t len, uint8_t value);

// m, mw, ml: each element of the width read, then written, upward.
uint32_t move(sim::Machine& m, uint32_t src, uint32_t dst, uint32_t len, int width);

// re and we over words [0, words) of the EEPROM of the bridge chip at
// bus/devfn, whose control register is `control` bytes into its run-time
// registers, the words going to (re) or coming from (we) memory at buf: the
// pins bit-banged through the control register, each write derived from a
// value just read, as the commands do.
struct eeprom_site {
    int bus, devfn;
    uint16_t control;
};
uint32_t eeprom_read(sim::Machine& m, const eeprom_site& at, uint32_t buf, uint32_t words);
uint32_t eeprom_write(sim::Machine& m, const eeprom_site& at, uint32_t buf, uint32_t words);

}  // namespace direct
