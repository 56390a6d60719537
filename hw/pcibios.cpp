// PCIBIOS: PCI configuration space through the PCI BIOS (interrupt 0x1A,
// simulated from protected mode by the DPMI host), and the device registry.
//
// The BIOS's own double-word functions are not used: a double word is two
// word accesses, high word first on reads, low word first on writes.
#include "hw/hw.h"
#include "platform/dos16m/dos16m.h"

namespace {

constexpr uint16_t PCI_SIGNATURE_LOW = 0x4350;  // "PC", the first half of "PCI "
constexpr uint16_t FN_PRESENT = 0xB101, FN_FIND_DEVICE = 0xB102;
constexpr uint16_t FN_READ_BYTE = 0xB108, FN_READ_WORD = 0xB109;
constexpr uint16_t FN_WRITE_BYTE = 0xB10B, FN_WRITE_WORD = 0xB10C;

pci_site devlist[PCI_MAX_DEVS];
uint16_t devcount = 0;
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

uint16_t pciBiosPresent(pcibios_id* id) {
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
uint16_t pciFindDevice(pci_site* site, uint16_t devid, uint16_t venid, uint16_t index) {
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

build_uint pciRegisterDevs() {
    if (!havebios) return 0;
    devcount = 0;
    for (uint16_t bus = 0; bus <= lastbus; ++bus) {
        // Function 0 of device numbers 0 to 31 only.
        for (uint16_t dev = 0; dev <= 0xF8; dev += 8) {
            pci_site site{};
            site.bus = bus;
            site.dev = dev;
            if (pciReadConfigDword(site, 0) == 0xFFFFFFFF) continue;
            devlist[devcount++] = site;
            if (devcount == PCI_MAX_DEVS) return devcount;
        }
    }
    return devcount;
}

build_uint pciDevCount() { return devcount; }

pci_site pciGetSite(uint16_t dev) {
    if (dev < devcount) return devlist[dev];
    return pci_site{};
}

uint8_t pciReadConfigByte(pci_site site, uint16_t reg) {
    if (!havebios) return 0xFF;
    _dpmi32 regs32 = config_block(FN_READ_BYTE, site, reg);
    if (!bios_call(regs32)) return 0xFF;
    return uint8_t(regs32.ecx);
}

uint16_t pciReadConfigWord(pci_site site, uint16_t reg) {
    if (!havebios) return 0xFFFF;
    _dpmi32 regs32 = config_block(FN_READ_WORD, site, reg);
    if (!bios_call(regs32)) return 0xFFFF;
    return uint16_t(regs32.ecx);
}

uint32_t pciReadConfigDword(pci_site site, uint16_t reg) {
    uint32_t high = pciReadConfigWord(site, uint16_t(reg + 2));
    uint32_t low = pciReadConfigWord(site, reg);
    return high << 16 | low;
}

uint16_t pciWriteConfigByte(pci_site site, uint16_t reg, uint8_t val) {
    if (!havebios) return 0;
    _dpmi32 regs32 = config_block(FN_WRITE_BYTE, site, reg);
    regs32.ecx = val;
    return bios_call(regs32) ? 1 : 0;
}

uint16_t pciWriteConfigWord(pci_site site, uint16_t reg, uint16_t val) {
    if (!havebios) return 0;
    _dpmi32 regs32 = config_block(FN_WRITE_WORD, site, reg);
    regs32.ecx = val;
    return bios_call(regs32) ? 1 : 0;
}

uint16_t pciWriteConfigDword(pci_site site, uint16_t reg, uint32_t val) {
    if (!pciWriteConfigWord(site, reg, uint16_t(val))) return 0;
    return pciWriteConfigWord(site, uint16_t(reg + 2), uint16_t(val >> 16));
}
