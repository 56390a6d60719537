// The front end of the PCI services: the device registry (at most
// PCI_MAX_DEVS devices, numbered in the order the realization's scan offers
// them) and the contract's pci functions over the realization's table, with
// the widths settled here: a read keeps the bits of its width, a failed one
// gives the build's failed-read value, and a double word is one access or
// two words as the build makes it.
#include "hw/common/this_realization.h"

namespace {

pci_site devlist[PCI_MAX_DEVS];
uint16_t devcount = 0;

uint32_t config_read(pci_site site, uint16_t reg, int width) {
    uint32_t v = 0;
    if (!this_realization.config_read(site, reg, width, &v)) v = this_realization.config_read_failed;
    return v;
}

}  // namespace

uint16_t pci_registry_add(pci_site site) {
    if (devcount < PCI_MAX_DEVS) devlist[devcount++] = site;
    return devcount < PCI_MAX_DEVS ? 1 : 0;
}

#if KAVRIN_TEST_HOOKS
// Tests of a realization start from nothing.
void pci_registry_clear() { devcount = 0; }
#endif

build_uint pciRegisterDevs() {
    if (!this_realization.pci_ready()) return 0;
    devcount = 0;
    this_realization.pci_scan();
    return devcount;
}

build_uint pciDevCount() { return devcount; }

pci_site pciGetSite(uint16_t dev) {
    if (dev < devcount) return devlist[dev];
    return pci_site{};
}

uint16_t pciBiosPresent(pcibios_id* id) { return this_realization.pci_present(id); }

uint16_t pciFindDevice(pci_site* site, uint16_t devid, uint16_t venid, uint16_t index) {
    return this_realization.pci_find(site, devid, venid, index);
}

uint8_t pciReadConfigByte(pci_site site, uint16_t reg) { return uint8_t(config_read(site, reg, 1)); }
uint16_t pciReadConfigWord(pci_site site, uint16_t reg) { return uint16_t(config_read(site, reg, 2)); }

// KEPT: where a double word is two word cycles, the upper word is read
// first, as the DOS build has always made them (registers with side effects
// see two).
uint32_t pciReadConfigDword(pci_site site, uint16_t reg) {
    if (!this_realization.config_dword_as_words) return config_read(site, reg, 4);
    uint32_t high = pciReadConfigWord(site, uint16_t(reg + 2));
    uint32_t low = pciReadConfigWord(site, reg);
    return high << 16 | low;
}

uint16_t pciWriteConfigByte(pci_site site, uint16_t reg, uint8_t val) {
    return this_realization.config_write(site, reg, 1, val);
}
uint16_t pciWriteConfigWord(pci_site site, uint16_t reg, uint16_t val) {
    return this_realization.config_write(site, reg, 2, val);
}
uint16_t pciWriteConfigDword(pci_site site, uint16_t reg, uint32_t val) {
    if (!this_realization.config_dword_as_words) return this_realization.config_write(site, reg, 4, val);
    if (!pciWriteConfigWord(site, reg, uint16_t(val))) return 0;
    return pciWriteConfigWord(site, uint16_t(reg + 2), uint16_t(val >> 16));
}
