// Configuration space as the firmware and the operating-system stand-ins
// reach it: cycles of mechanism #1 through the I/O ports, and the functions
// that the firmware found, looked up without a bus cycle.
#include "platform/sim/pci_function.h"
#include "platform/sim/sim.h"

namespace sim {

namespace {

uint32_t m1_address(int bus, int devfn, int reg) {
    return 0x80000000u | uint32_t(bus & 0xFF) << 16 | uint32_t(devfn & 0xFF) << 8 | (reg & 0xFC);
}

}  // namespace

uint32_t config_cycle_read(Machine& m, int bus, int devfn, int reg, int width) {
    m.io_write(0xCF8, m1_address(bus, devfn, reg), 4);
    return m.io_read(uint16_t(0xCFC + (reg & 3)), width);
}

void config_cycle_write(Machine& m, int bus, int devfn, int reg, uint32_t value, int width) {
    m.io_write(0xCF8, m1_address(bus, devfn, reg), 4);
    m.io_write(uint16_t(0xCFC + (reg & 3)), value, width);
}

bool function_ids(Machine& m, int bus, int dev, int fn, uint16_t* vendor, uint16_t* device) {
    const PciFunction* f = m.function_at(bus, dev, fn);
    if (!f) return false;
    if (vendor) *vendor = uint16_t(f->cfg_raw(cfg::VENDOR, 2));
    if (device) *device = uint16_t(f->cfg_raw(cfg::DEVICE, 2));
    return true;
}

}  // namespace sim
