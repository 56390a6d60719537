// TesselR3 chip layer: its DMA registers are reached from its own local bus,
// through a window onto the register block at a local address, and its DMA
// start.
#include "pci/pci.h"

constexpr uint32_t DMA_WINDOW_SIZE = 0x200;
constexpr uint16_t DMA_CMD_STATUS = 0x128;

// The bus region descriptor's low byte 0x0B makes local space 0 reach the
// chip's register block.
far_ptr GetDmaPtr(pci_site site, uint32_t LocRegBase, loc* Loc) {
    Loc->busdesc = devReadRtrDword(site, 0x18);
    devWriteRtrDword(site, 0x18, (Loc->busdesc & 0xFFFFFF00) | 0x0B);
    far_ptr p = devGetLocPtr(site, LocRegBase, DMA_WINDOW_SIZE, Loc);
    // devGetLocPtr has put RTR 0x04 back; the descriptor goes back after it.
    if (is_null(p)) devWriteRtrDword(site, 0x18, Loc->busdesc);
    return p;
}

void FreeDmaPtr(pci_site site, loc* Loc) {
    devWriteRtrDword(site, 0x18, Loc->busdesc);
    devFreeLocPtr(site, Loc);
}

// A register outside the 512-byte window is never reached.
static bool InDmaWindow(uint16_t reg) { return uint32_t(reg) + 4 <= DMA_WINDOW_SIZE; }

uint32_t devTesselR3ReadDmaDword(pci_site site, uint32_t LocalRegBase, uint16_t reg) {
    if (!InDmaWindow(reg)) return 0;
    loc l;
    far_ptr p = GetDmaPtr(site, LocalRegBase, &l);
    if (is_null(p)) return 0;
    uint32_t v = pmiRead32(p + reg);
    FreeDmaPtr(site, &l);
    return v;
}

void devTesselR3WriteDmaDword(pci_site site, uint32_t LocalRegBase, uint16_t reg, uint32_t val) {
    if (!InDmaWindow(reg)) return;
    loc l;
    far_ptr p = GetDmaPtr(site, LocalRegBase, &l);
    if (is_null(p)) return;
    pmiWrite32(p + reg, val);
    FreeDmaPtr(site, &l);
}

// Mode first, then (single transfer only) the addresses and count, then the
// descriptor pointer, and the go bits last.
uint16_t devTesselR3Dma(pci_site site, uint32_t locbase, uint16_t Chan, uint32_t Mode,
                        const descrblk& DescrBlk) {
    loc l;
    far_ptr p = GetDmaPtr(site, locbase, &l);
    if (is_null(p)) return 0;
    uint32_t regs = TesselR3DmaChanRegs(Chan);
    uint32_t gobits = Chan ? 0x00000300 : 0x00000003;
    pmiWrite32(p + regs, Mode);
    if ((Mode & DMA_MODE_CHAINED) == 0) {
        pmiWrite32(p + (regs + 0x4), DescrBlk.PciAddr);
        pmiWrite32(p + (regs + 0x8), DescrBlk.LocAddr);
        pmiWrite32(p + (regs + 0xC), DescrBlk.Count);
    }
    pmiWrite32(p + (regs + 0x10), DescrBlk.Descr);
    uint32_t cs = pmiRead32(p + DMA_CMD_STATUS);
    pmiWrite32(p + DMA_CMD_STATUS, cs | gobits);
    FreeDmaPtr(site, &l);
    return 1;
}
