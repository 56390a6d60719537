// A machine with one bridge board on bus 0, built the way the machine
// builder does it (the registered kind's factory, then power-on), and the
// host's view of it: configuration reads, runtime registers through BAR1's
// ports, and the local-bus window through BAR2.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/sim/chips/bridge_chip.h"
#include "platform/sim/pc_machine.h"

namespace chips_test {

constexpr int DEV = 3;

struct Board {
    std::unique_ptr<sim::PcMachine> m;
    sim::BridgeChip* chip = nullptr;

    // Builds the board; an empty kind error means success.
    static Board make(const std::string& kind, sim::DeviceLine line, std::string* error = nullptr,
                      const sim::Faults* faults = nullptr) {
        Board b;
        line.kind = kind;
        line.dev = DEV;
        std::string err;
        const sim::DeviceFactory* f = sim::find_device_kind(kind);
        EXPECT_NE(f, nullptr) << kind;
        if (!f) return b;
        auto fn = (*f)(line, &err);
        if (error) *error = err;
        if (!fn) return b;
        b.chip = static_cast<sim::BridgeChip*>(fn.get());
        b.m = std::make_unique<sim::PcMachine>(16u << 20);
        if (faults) b.m->faults() = *faults;
        b.m->add_function(0, DEV, 0, std::move(fn));
        b.m->power_on();
        return b;
    }

    uint32_t cfg(uint8_t reg) { return m->config_read(0, DEV << 3, reg, 4); }
    uint16_t io() { return uint16_t(cfg(0x14) & ~3u); }
    uint32_t bar(int i) { return cfg(uint8_t(0x10 + 4 * i)) & ~0xFu; }
    uint32_t rtr(uint16_t reg) { return m->io_read(uint16_t(io() + reg), 4); }
    void set_rtr(uint16_t reg, uint32_t v) { m->io_write(uint16_t(io() + reg), v, 4); }

    // The local-bus window as the monitor opens it: space 0 moved to the
    // block that holds loc; returns the PCI address at which loc appears.
    uint32_t window(uint32_t loc) {
        const uint32_t range = rtr(0x00) & ~0xFu;
        set_rtr(0x04, (loc & range) | 1);
        return bar(2) | (loc & ~range);
    }
    uint32_t local_read(uint32_t loc, int width = 4) { return m->mem_read(window(loc), width); }
    void local_write(uint32_t loc, uint32_t v, int width = 4) { m->mem_write(window(loc), v, width); }
};

// A device line with local memory and EEPROM words (dword i of the image
// given as two words, upper half first, as the chip loads them).
inline sim::DeviceLine line_with(std::initializer_list<sim::LocalMemory> mem,
                                 std::initializer_list<std::pair<int, uint32_t>> image = {}) {
    sim::DeviceLine l;
    l.local_memory = mem;
    for (auto [off, v] : image) {
        l.eeprom[off / 2] = uint16_t(v >> 16);
        l.eeprom[off / 2 + 1] = uint16_t(v);
        l.eeprom_given = true;
    }
    return l;
}

}  // namespace chips_test
