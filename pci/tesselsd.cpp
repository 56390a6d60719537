// TesselSD chip layer: recognised at runtime register 0x70; its one DMA
// channel lies in the runtime register space.
#include "kavrin/zelkor_ids.h"
#include "pci/pci.h"

uint16_t devTesselSdAreYou(pci_site site) { return devReadRtrDword(site, 0x70) == DEVICE_ID_TESSELSD; }

uint16_t devTesselSdDma(pci_site site, uint32_t Mode, const descrblk& DescrBlk) {
    devWriteRtrDword(site, 0x94, Mode);
    if ((Mode & DMA_MODE_CHAINED) == 0) {
        devWriteRtrDword(site, 0x98, DescrBlk.PciAddr);
        devWriteRtrDword(site, 0x9C, DescrBlk.LocAddr);
        devWriteRtrDword(site, 0xA0, DescrBlk.Count);
    }
    devWriteRtrDword(site, 0xA4, DescrBlk.Descr);
    devWriteRtrDword(site, 0xA8, devReadRtrDword(site, 0xA8) | 0x00000300);
    return 1;
}
