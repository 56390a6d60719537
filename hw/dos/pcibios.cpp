// PCIBIOS: PCI configuration space through the PCI BIOS (interrupt 0x1A,
// simulated from protected mode by the DPMI host), and the bus scan that
// fills the device registry.
//
// The BIOS's own double-word functions are not used: the front end makes a
// double word of two word accesses (the table says so), so only bytes and
// words reach this file.
#include "hw/dos/dos_table.h"

namespace {

constexpr uint16_t PCI_SIGNATURE_LOW = 0x4350;  // "PC", the first half of "PCI "
constexpr uint16_t FN_PRESENT = 0xB101, FN_FIND_DEVICE = 0xB102;
constexpr uint16_t FN_READ_BYTE = 0xB108, FN_READ_WORD = 0xB109;
constexpr uint16_t FN_WRITE_BYTE = 0xB10B, FN_WRITE_WORD = 0xB10C;

uint16_t lastbus = 0;
int16_t havebios = 0;

// Issues one PCI BIOS call on the block; success is a clear carry and AH 0.
// When the DPMI call itself fails the block still holds the request, whose
// AH (0xB1) is not 0, so that reads as a BIOS failure too.
bool bios_call(_dpmi32& regs32) {
    D16SIGNALRMINTERRUPT(0x1A, &regs32, &regs32);
    return (regs32.flags & 1) == 0 && ((regs32.eax >> 8) & 0xFF) == 0;
}

_dpmi32 config_block(uint16_t fn, pci_site site, uint16_t reg) {
    _dpmi32 regs32{};
    regs32.eax = fn;
    regs32.ebx = uint32_t((site.bus & 0xFF) << 8 | (site.dev & 0xFF));
    regs32.edi = reg;
    return regs32;
}

}  // namespace

uint16_t pcibios_present(pcibios_id* id) {
    havebios = 0;
    _dpmi32 regs32{};
    regs32.eax = FN_PRESENT;
    bool ok = bios_call(regs32);
    if (!ok || (regs32.edx & 0xFFFF) != PCI_SIGNATURE_LOW) return havebios;
    havebios = 1;
    lastbus = uint16_t(regs32.ecx & 0xFF);
    if (id) {
        id->mechanism = build_uint(regs32.eax & 0xFF);
        id->version = build_uint(regs32.ebx & 0xFFFF);
        id->lastbus = lastbus;
    }
    return uint16_t(havebios);
}

// Answers 1 when the index-th device with these identifiers exists (the site
// is filled then), 0 otherwise: the device/function byte itself would be 0
// for device 0, function 0 and could not be told from failure.
uint16_t pcibios_find(pci_site* site, uint16_t devid, uint16_t venid, uint16_t index) {
    if (!havebios) return 0;
    _dpmi32 regs32{};
    regs32.eax = FN_FIND_DEVICE;
    regs32.ecx = devid;
    regs32.edx = venid;
    regs32.esi = index;
    if (!bios_call(regs32)) return 0;
    if (site) {
        site->bus = build_uint((regs32.ebx >> 8) & 0xFF);
        site->dev = build_uint(regs32.ebx & 0xFF);
    }
    return 1;
}

// One BIOS call of the access's width; false without a PCI BIOS or when the
// call fails (the front end then gives all ones).
bool pcibios_read(pci_site site, uint16_t reg, int width, uint32_t* value) {
    if (!havebios) return false;
    _dpmi32 regs32 = config_block(width == 1 ? FN_READ_BYTE : FN_READ_WORD, site, reg);
    if (!bios_call(regs32)) return false;
    *value = width == 1 ? uint8_t(regs32.ecx) : uint16_t(regs32.ecx);
    return true;
}

uint16_t pcibios_write(pci_site site, uint16_t reg, int width, uint32_t value) {
    if (!havebios) return 0;
    _dpmi32 regs32 = config_block(width == 1 ? FN_WRITE_BYTE : FN_WRITE_WORD, site, reg);
    regs32.ecx = width == 1 ? uint8_t(value) : uint16_t(value);
    return bios_call(regs32) ? 1 : 0;
}

uint16_t pcibios_ready() { return uint16_t(havebios); }

void pcibios_scan() {
    for (uint16_t bus = 0; bus <= lastbus; ++bus) {
        // Function 0 of device numbers 0 to 31 only.
        for (uint16_t dev = 0; dev <= 0xF8; dev += 8) {
            pci_site site{};
            site.bus = bus;
            site.dev = dev;
            if (pciReadConfigDword(site, 0) == 0xFFFFFFFF) continue;
            if (!pci_registry_add(site)) return;
        }
    }
}

