// PCI configuration space through the driver's configuration request: one
// request per access, of the access's own width, addressed by the site's
// devnode.  There is no PCI BIOS here: the presence check always succeeds
// and finding a device by its identifiers is not offered.
#include "hw/common/pci_methods.h"
#include "win/registry.h"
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

uint16_t present(pcibios_id* id) {
    if (id) *id = pcibios_id{0, 0, 0};
    return 1;
}

// The registry comes from the Configuration Manager, which is always there.
uint16_t ready() { return 1; }

uint16_t find_device(pci_site*, uint16_t, uint16_t, uint16_t) { return 0; }

uint8_t read_byte(pci_site site, uint16_t reg) { return uint8_t(config_read(site, reg, 1)); }
uint16_t read_word(pci_site site, uint16_t reg) { return uint16_t(config_read(site, reg, 2)); }
uint32_t read_dword(pci_site site, uint16_t reg) { return config_read(site, reg, 4); }

uint16_t write_byte(pci_site site, uint16_t reg, uint8_t val) {
    return config_write(site, reg, 1, val);
}
uint16_t write_word(pci_site site, uint16_t reg, uint16_t val) {
    return config_write(site, reg, 2, val);
}
uint16_t write_dword(pci_site site, uint16_t reg, uint32_t val) {
    return config_write(site, reg, 4, val);
}

}  // namespace

const pci_methods pci_realization = {
    .present = present,
    .ready = ready,
    .scan = registry_scan,
    .find = find_device,
    .read8 = read_byte,
    .read16 = read_word,
    .read32 = read_dword,
    .write8 = write_byte,
    .write16 = write_word,
    .write32 = write_dword,
};
