// LONGIO: the 32-bit port and memory cycles that 16-bit code cannot make
// with its own instructions, beside the C run time's 8- and 16-bit port
// functions, so that every port cycle of the contract is here.
#include "hw/dos/dos_table.h"

namespace {

FARPTR to_far(far_ptr p) { return FARPTR{p.seg > 0xFFFF ? uint16_t(0) : uint16_t(p.seg), p.off}; }

}  // namespace

bool longio_in(uint16_t port, int width, uint32_t* value) {
    *value = d16cpu_in(port, width);
    return true;
}

void longio_out(uint16_t port, int width, uint32_t value) { d16cpu_out(port, value, width); }

// One 32-bit move of a far operand: one bus cycle of 32 bits.
uint32_t longio_load32(far_ptr p) { return d16cpu_load(to_far(p), 4); }
void longio_store32(far_ptr p, uint32_t value) { d16cpu_store(to_far(p), value, 4); }
