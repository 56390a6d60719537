// The front end of the PCI services: the device registry (at most
// PCI_MAX_DEVS devices, numbered in the order the realization's scan offers
// them) and the contract's pci functions, answered through the
// realization's table of operations.
#include "hw/common/pci_methods.h"

namespace {

pci_site devlist[PCI_MAX_DEVS];
uint16_t devcount = 0;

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
    if (!pci_realization.ready()) return 0;
    devcount = 0;
    pci_realization.scan();
    return devcount;
}

build_uint pciDevCount() { return devcount; }

pci_site pciGetSite(uint16_t dev) {
    if (dev < devcount) return devlist[dev];
    return pci_site{};
}

uint16_t pciBiosPresent(pcibios_id* id) { return pci_realization.present(id); }

uint16_t pciFindDevice(pci_site* site, uint16_t devid, uint16_t venid, uint16_t index) {
    return pci_realization.find(site, devid, venid, index);
}

uint8_t pciReadConfigByte(pci_site site, uint16_t reg) { return pci_realization.read8(site, reg); }
uint16_t pciReadConfigWord(pci_site site, uint16_t reg) {
    return pci_realization.read16(site, reg);
}
uint32_t pciReadConfigDword(pci_site site, uint16_t reg) {
    return pci_realization.read32(site, reg);
}
uint16_t pciWriteConfigByte(pci_site site, uint16_t reg, uint8_t val) {
    return pci_realization.write8(site, reg, val);
}
uint16_t pciWriteConfigWord(pci_site site, uint16_t reg, uint16_t val) {
    return pci_realization.write16(site, reg, val);
}
uint16_t pciWriteConfigDword(pci_site site, uint16_t reg, uint32_t val) {
    return pci_realization.write32(site, reg, val);
}
