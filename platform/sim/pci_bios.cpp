// The PCI BIOS behind int 0x1A (AH = 0xB1).  It works over configuration
// mechanism #1 as a real one does (config_cycle_read and config_cycle_write),
// so its port cycles show in the trace.
// One small handler per function; every one ends through set_ah, which sets
// AH and the carry flag together.
#include "platform/sim/pc_machine.h"

namespace sim {

namespace {

// Return codes (AH).
constexpr uint8_t SUCCESSFUL = 0x00, FUNC_NOT_SUPPORTED = 0x81, BAD_VENDOR_ID = 0x83,
                  DEVICE_NOT_FOUND = 0x86, BAD_REGISTER_NUMBER = 0x87;

void set_ah(RmRegs& r, uint8_t code) {
    r.eax = (r.eax & 0xFFFF00FFu) | uint32_t(code) << 8;
    if (code == SUCCESSFUL) r.flags &= ~1u;
    else r.flags |= 1u;
}

// Walks every present function in bus, device, function order (functions
// above 0 only where function 0 has the multi-function bit); match(bus,
// devfn, id dword) returns true to stop.  Returns whether one matched.
template <typename F>
bool each_function(Machine& m, int lastbus, F match) {
    for (int bus = 0; bus <= lastbus; bus++) {
        for (int dev = 0; dev < 32; dev++) {
            uint32_t id0 = config_cycle_read(m, bus, dev << 3, 0, 4);
            if ((id0 & 0xFFFF) == 0xFFFF) continue;
            bool multi = (config_cycle_read(m, bus, dev << 3, cfg::HEADER_TYPE, 1) & 0x80) != 0;
            for (int f = 0; f < (multi ? 8 : 1); f++) {
                uint32_t id = f == 0 ? id0 : config_cycle_read(m, bus, dev << 3 | f, 0, 4);
                if ((id & 0xFFFF) == 0xFFFF) continue;
                if (match(bus, dev << 3 | f, id)) return true;
            }
        }
    }
    return false;
}

// 0xB101: present, mechanism #1, interface level 2.10, the last bus, "PCI ".
void installation_check(Machine& m, RmRegs& r) {
    r.eax = (r.eax & 0xFFFFFF00u) | 0x01;
    r.ebx = (r.ebx & 0xFFFF0000u) | 0x0210;
    r.ecx = (r.ecx & 0xFFFFFF00u) | m.last_bus();
    r.edx = 0x20494350;
    set_ah(r, SUCCESSFUL);
}

// The index-th function that match accepts, into BH (bus) and BL (devfn).
template <typename F>
void find_nth(Machine& m, RmRegs& r, F match) {
    int left = uint16_t(r.esi);
    int found_bus = 0, found_devfn = 0;
    bool found = each_function(m, m.last_bus(), [&](int bus, int devfn, uint32_t id) {
        if (!match(bus, devfn, id) || left-- > 0) return false;
        found_bus = bus, found_devfn = devfn;
        return true;
    });
    if (!found) return set_ah(r, DEVICE_NOT_FOUND);
    r.ebx = (r.ebx & 0xFFFF0000u) | uint32_t(found_bus) << 8 | uint32_t(found_devfn);
    set_ah(r, SUCCESSFUL);
}

// 0xB102: CX device, DX vendor, SI index.
void find_device(Machine& m, RmRegs& r) {
    uint32_t want = (r.ecx & 0xFFFF) << 16 | (r.edx & 0xFFFF);
    if ((want & 0xFFFF) == 0xFFFF) return set_ah(r, BAD_VENDOR_ID);
    find_nth(m, r, [want](int, int, uint32_t id) { return id == want; });
}

// 0xB103: ECX class code (24 bits), SI index.
void find_class(Machine& m, RmRegs& r) {
    uint32_t want = r.ecx & 0xFFFFFF;
    find_nth(m, r, [&m, want](int bus, int devfn, uint32_t) {
        return (config_cycle_read(m, bus, devfn, 0x08, 4) >> 8) == want;
    });
}

// 0xB108-0xB10D: BH bus, BL devfn, DI register, the value in CL/CX/ECX.
// The register must lie in the 256 bytes and be aligned to the width.
void config_access(Machine& m, RmRegs& r, int width, bool write) {
    int bus = (r.ebx >> 8) & 0xFF, devfn = r.ebx & 0xFF;
    uint16_t di = uint16_t(r.edi);
    if (di > 0xFF || (di & (width - 1)) != 0) return set_ah(r, BAD_REGISTER_NUMBER);
    uint32_t keep = ~width_mask(width);
    if (write) config_cycle_write(m, bus, devfn, di, r.ecx & ~keep, width);
    else r.ecx = (r.ecx & keep) | config_cycle_read(m, bus, devfn, di, width);
    set_ah(r, SUCCESSFUL);
}

}  // namespace

void PcMachine::pci_bios(RmRegs& r) {
    if (faults_.no_pci_bios) return set_ah(r, FUNC_NOT_SUPPORTED);
    switch (uint8_t(r.eax)) {
    case 0x01: return installation_check(*this, r);
    case 0x02: return find_device(*this, r);
    case 0x03: return find_class(*this, r);
    case 0x08: return config_access(*this, r, 1, false);
    case 0x09: return config_access(*this, r, 2, false);
    case 0x0A: return config_access(*this, r, 4, false);
    case 0x0B: return config_access(*this, r, 1, true);
    case 0x0C: return config_access(*this, r, 2, true);
    case 0x0D: return config_access(*this, r, 4, true);
    default: return set_ah(r, FUNC_NOT_SUPPORTED);
    }
}

}  // namespace sim
