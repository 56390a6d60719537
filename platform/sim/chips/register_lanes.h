// Cycles of any width onto a file of 32-bit registers.  A cycle inside one
// register reads its byte lanes, or writes them with a lane mask so that the
// register's other bytes keep their value without being read (reads of some
// registers have side effects).  A cycle that straddles two registers is
// carried out as byte cycles, lowest address first.
#pragma once

#include <cstdint>

#include "platform/sim/chips/local_bus.h"
#include "platform/sim/sim.h"

namespace sim {

// rd(reg) returns the register at the aligned offset reg; wr(reg, value,
// lanes) writes the bytes of value that lanes selects.
template <class Rd>
uint32_t lanes_read(uint32_t offset, int width, Rd rd) {
    const unsigned lane = offset & 3;
    if (lane + unsigned(width) <= 4) return (rd(offset & ~3u) >> (8 * lane)) & width_mask(width);
    uint32_t v = 0;
    for (int i = 0; i < width; ++i) {
        const uint32_t a = offset + uint32_t(i);
        v |= ((rd(a & ~3u) >> (8 * (a & 3))) & 0xFF) << (8 * i);
    }
    return v;
}

template <class Wr>
void lanes_write(uint32_t offset, uint32_t value, int width, Wr wr) {
    const unsigned lane = offset & 3;
    if (lane + unsigned(width) <= 4) {
        wr(offset & ~3u, value << (8 * lane), width_mask(width) << (8 * lane));
        return;
    }
    for (int i = 0; i < width; ++i) {
        const uint32_t a = offset + uint32_t(i);
        const unsigned l = a & 3;
        wr(a & ~3u, ((value >> (8 * i)) & 0xFF) << (8 * l), 0xFFu << (8 * l));
    }
}

// A chip's register file as a bus region: every cycle goes through
// lanes_read and lanes_write to the owner's Rd(reg) and Wr(reg, value, lanes).
template <class Owner, uint32_t (Owner::*Rd)(uint32_t),
          void (Owner::*Wr)(uint32_t, uint32_t, uint32_t)>
class RegisterFileRegion : public Region {
public:
    explicit RegisterFileRegion(Owner* owner) : owner_(owner) {}
    uint32_t read(uint32_t offset, int width) override {
        return lanes_read(offset, width, [this](uint32_t r) { return (owner_->*Rd)(r); });
    }
    void write(uint32_t offset, uint32_t value, int width) override {
        lanes_write(offset, value, width,
                    [this](uint32_t r, uint32_t v, uint32_t l) { (owner_->*Wr)(r, v, l); });
    }

private:
    Owner* owner_;
};

}  // namespace sim
