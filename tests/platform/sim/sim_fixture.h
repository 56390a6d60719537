// Small machines for the tests of the simulated PC.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/sim/pci_function.h"
#include "platform/sim/sim.h"

namespace simtest {

// Bus 0: a host bridge, a two-function device at 3 (BARs on function 1), a
// device with memory and I/O BARs at 5, a bridge at 0x1f to bus 1 with one
// device.
inline const char* const SMALL = R"(
ram 4M
device 0:0.0 plain vendor=0x1111 device=0x0001 class=0x060000
device 0:3.0 plain vendor=0x2222 device=0x0030 class=0x060100
device 0:3.1 plain vendor=0x2222 device=0x0031 class=0x010180 bar0=io:16
device 0:5.0 plain vendor=0x3333 device=0x0050 revision=7 bar0=mem:4K bar1=io:64 bar2=pmem:1M int_pin=1
device 0:1f.0 pcibridge vendor=0x1111 device=0x0b01 secondary=1
device 1:2.0 plain vendor=0x4444 device=0x0120 bar0=mem:64K
)";

inline std::unique_ptr<sim::Machine> build(const std::string& text, std::string* error = nullptr) {
    std::string e;
    auto m = sim::build_machine(text, "test.machine", &e);
    if (error) *error = e;
    if (!m && !error) ADD_FAILURE() << e;
    return m;
}

// A configuration read through mechanism #1.
inline uint32_t cfg_read(sim::Machine& m, int bus, int dev, int fn, int reg, int width) {
    m.io_write(0xCF8, 0x80000000u | bus << 16 | dev << 11 | fn << 8 | (reg & 0xFC), 4);
    return m.io_read(uint16_t(0xCFC + (reg & 3)), width);
}
inline void cfg_write(sim::Machine& m, int bus, int dev, int fn, int reg, uint32_t v, int width) {
    m.io_write(0xCF8, 0x80000000u | bus << 16 | dev << 11 | fn << 8 | (reg & 0xFC), 4);
    m.io_write(uint16_t(0xCFC + (reg & 3)), v, width);
}

}  // namespace simtest
