// PCI configuration space through the driver's configuration request: one
// request per access, of the access's own width, addressed by the site's
// devnode.  There is no PCI BIOS here: the presence check always succeeds
// and finding a device by its identifiers is not offered.
#include "hw/hw.h"
#include "win/vxd_client.h"

namespace {

// A read starts from 0 and ignores the request's answer, so a failed read
// yields 0 rather than all ones.
uint32_t config_read(pci_site site, uint16_t reg, uint32_t width) {
    config_packet pkt{site.devnode, reg, width, 0, 0};
    vxdConfigRequest(&pkt);
    return pkt.value;
}

uint16_t config_write(pci_site site, uint16_t reg, uint32_t width, uint32_t val) {
    config_packet pkt{site.devnode, reg, width, 1, val};
    return vxdConfigRequest(&pkt) ? 1 : 0;
}

}  // namespace

uint16_t pciBiosPresent(pcibios_id* id) {
    if (id) *id = pcibios_id{0, 0, 0};
    return 1;
}

uint16_t pciFindDevice(pci_site*, uint16_t, uint16_t, uint16_t) { return 0; }

uint8_t pciReadConfigByte(pci_site site, uint16_t reg) { return uint8_t(config_read(site, reg, 1)); }
uint16_t pciReadConfigWord(pci_site site, uint16_t reg) {
    return uint16_t(config_read(site, reg, 2));
}
uint32_t pciReadConfigDword(pci_site site, uint16_t reg) { return config_read(site, reg, 4); }

uint16_t pciWriteConfigByte(pci_site site, uint16_t reg, uint8_t val) {
    return config_write(site, reg, 1, val);
}
uint16_t pciWriteConfigWord(pci_site site, uint16_t reg, uint16_t val) {
    return config_write(site, reg, 2, val);
}
uint16_t pciWriteConfigDword(pci_site site, uint16_t reg, uint32_t val) {
    return config_write(site, reg, 4, val);
}
