// The Configuration Manager's devnodes and the PCI enumerator's
// configuration access, made with mechanism #1 of the simulated PC
// (sim::config_cycle_read and config_cycle_write).
#include <cstring>

#include "platform/sim/sim.h"
#include "platform/vmm/internal.h"

namespace vmm {
namespace {

// Packs a PCI bus, device and function into a devnode number and unpacks it again, with no table
// behind it. The enumerator call decodes its devnode this way, confirms that the machine has such
// a function, then runs one configuration cycle between the caller's buffer and the register.
constexpr uint32_t PCI_DEVNODE_BASE = 0xC1A00000u;
constexpr uint32_t OTHER_DEVNODE_BASE = 0xC1800000u;
constexpr uint32_t DEVNODE_STRIDE = 0x40;  // the size of a devnode structure

}  // namespace

uint32_t pci_devnode(int bus, int dev, int fn) {
    // Bus 0, device 2, function 1 gives site 0x11, hence devnode 0xC1A00440.
    uint32_t site = uint32_t(bus & 0xFF) << 8 | uint32_t(dev & 0x1F) << 3 | uint32_t(fn & 7);
    return PCI_DEVNODE_BASE + site * DEVNODE_STRIDE;
}

uint32_t other_devnode(int n) { return OTHER_DEVNODE_BASE + uint32_t(n & 0xFFFF) * DEVNODE_STRIDE; }

bool devnode_site(uint32_t devnode, int* bus, int* dev, int* fn) {
    if (devnode < PCI_DEVNODE_BASE) return false;
    uint32_t off = devnode - PCI_DEVNODE_BASE;
    // A value inside a devnode structure, or past site 0xFFFF, names no function.
    if (off % DEVNODE_STRIDE != 0 || off / DEVNODE_STRIDE > 0xFFFF) return false;
    uint32_t site = off / DEVNODE_STRIDE;
    if (bus) *bus = int(site >> 8);
    if (dev) *dev = int((site >> 3) & 0x1F);
    if (fn) *fn = int(site & 7);
    return true;
}

namespace detail {

uint32_t configmg_call_enumerator_function(uint32_t devnode, uint32_t function, uint32_t refdata,
                                           void* buffer, uint32_t size, uint32_t /*flags*/) {
    // Recursive, since an armed service_fails takes the same lock again.
    std::lock_guard<std::recursive_mutex> g(lock());
    // Counted before the arguments are checked, so a refused call also uses up an Nth-call switch.
    if (service_fails(Service::ConfigMg)) return CR_FAILURE;
    int bus, dev, fn;
    sim::Machine& m = sim::machine();
    if (!devnode_site(devnode, &bus, &dev, &fn) || !m.function_at(bus, dev, fn))
        return CR_INVALID_DEVNODE;
    if (function != PCI_ENUM_FUNC_GET_DEVICE_INFO && function != PCI_ENUM_FUNC_SET_DEVICE_INFO)
        return CR_FAILURE;
    // Size is vetted before the modulo, so zero never divides; alignment keeps the access within
    // the 256 registers (4 bytes at 0xFE are refused).
    if (!buffer || (size != 1 && size != 2 && size != 4) || refdata > 0xFF || refdata % size != 0)
        return CR_FAILURE;
    int width = int(size);
    int devfn = dev << 3 | fn, reg = int(refdata);
    uint8_t bytes[4] = {};
    if (function == PCI_ENUM_FUNC_GET_DEVICE_INFO) {
        uint32_t v = sim::config_cycle_read(m, bus, devfn, reg, width);
        // Lowest byte first, whatever the host's byte order.
        for (int i = 0; i < width; ++i) bytes[i] = uint8_t(v >> (8 * i));
        std::memcpy(buffer, bytes, size);
    } else {
        std::memcpy(bytes, buffer, size);
        uint32_t v = 0;
        for (int i = 0; i < width; ++i) v |= uint32_t(bytes[i]) << (8 * i);
        sim::config_cycle_write(m, bus, devfn, reg, v, width);
    }
    return CR_SUCCESS;
}

}  // namespace detail
}  // namespace vmm
