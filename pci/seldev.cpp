// The selected-device layer: the chip layer applied to pciCurrSite().  The
// register consoles take these as their read and write routines.
#include "expr/var.h"
#include "pci/pci.h"

uint16_t ReadCfgWord(uint16_t reg) { return pciReadConfigWord(pciCurrSite(), reg); }
uint32_t ReadCfgDword(uint16_t reg) { return pciReadConfigDword(pciCurrSite(), reg); }
void WriteCfgDword(uint16_t reg, uint32_t val) { pciWriteConfigDword(pciCurrSite(), reg, val); }
uint32_t ReadRtrDword(uint16_t reg) { return devReadRtrDword(pciCurrSite(), reg); }
void WriteRtrDword(uint16_t reg, uint32_t val) { devWriteRtrDword(pciCurrSite(), reg, val); }

// regbase is looked up at every access, never cached.  Without it nothing is
// touched: a read gives 0 (the commands check for it before they start).
uint32_t ReadDmaDword(uint16_t reg) {
    unsigned char* rb = FindVar("regbase");
    if (!rb) return 0;
    return devTesselR3ReadDmaDword(pciCurrSite(), var_value(rb), reg);
}

void WriteDmaDword(uint16_t reg, uint32_t val) {
    unsigned char* rb = FindVar("regbase");
    if (!rb) return;
    devTesselR3WriteDmaDword(pciCurrSite(), var_value(rb), reg, val);
}

uint16_t IsTesselSD() { return devTesselSdAreYou(pciCurrSite()); }
uint16_t EepromCon() { return devEepromCon(pciCurrSite()); }
