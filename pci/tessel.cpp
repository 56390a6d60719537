// Tessel chip layer: runtime registers through BAR1's I/O base, and the
// temporary local-bus window through local address space 0.
#include "pci/pci.h"

// BAR1 is read again at every access: a reconfigured device is followed at
// once.  Port arithmetic is 16-bit, as the port numbers are.
static uint16_t RtrPort(pci_site site, uint16_t reg) {
    uint16_t iobase = pciReadConfigWord(site, 0x14) & 0xFFFC;
    return uint16_t(iobase + reg);
}

uint32_t devReadRtrDword(pci_site site, uint16_t reg) { return inpl(RtrPort(site, reg)); }

void devWriteRtrDword(pci_site site, uint16_t reg, uint32_t val) { outpl(RtrPort(site, reg), val); }

// Moves local address space 0 onto the block that holds LocAddr and maps the
// PCI address at which LocAddr then appears.  Windows nest only when released
// in reverse order: each remembers the remap it found.
far_ptr devGetLocPtr(pci_site site, uint32_t LocAddr, uint32_t Size, loc* Loc) {
    uint32_t space0 = pciReadConfigDword(site, 0x18) & 0xFFFFFFF0;
    uint32_t range = devReadRtrDword(site, 0x00) & 0xFFFFFFF0;
    Loc->remap = devReadRtrDword(site, 0x04);
    devWriteRtrDword(site, 0x04, (LocAddr & range) | 1);
    Loc->ptr = pmiMapPhysToProtPtr(space0 | (LocAddr & ~range), Size);
    // Without a window nobody will call devFreeLocPtr: put the remap back now.
    if (is_null(Loc->ptr)) devWriteRtrDword(site, 0x04, Loc->remap);
    return Loc->ptr;
}

void devFreeLocPtr(pci_site site, loc* Loc) {
    if (!is_null(Loc->ptr)) pmiFreeDesc(Loc->ptr);
    Loc->ptr = null_far_ptr();
    devWriteRtrDword(site, 0x04, Loc->remap);
}
