// PCI configuration space through the driver's configuration request: one
// request per access, of the access's own width, addressed by the site's
// devnode.  There is no PCI BIOS here: the presence check always succeeds
// and finding a device by its identifiers is not offered.
#include "win/vxd_client.h"
#include "win/win_table.h"

// A read starts from 0, and a failed request leaves the value field as it
// was: a failed read yields 0 (the table's failed-read value) rather than
// all ones.
bool driver_config_read(pci_site site, uint16_t reg, int width, uint32_t* value) {
    config_packet pkt{site.devnode, reg, uint32_t(width), 0, 0};
    bool ok = vxdConfigRequest(&pkt);
    *value = pkt.value;
    return ok;
}

uint16_t driver_config_write(pci_site site, uint16_t reg, int width, uint32_t value) {
    config_packet pkt{site.devnode, reg, uint32_t(width), 1, value};
    return vxdConfigRequest(&pkt) ? 1 : 0;
}

uint16_t driver_pci_present(pcibios_id* id) {
    if (id) *id = pcibios_id{0, 0, 0};
    return 1;
}

// The registry comes from the Configuration Manager, which is always there.
uint16_t driver_pci_ready() { return 1; }

uint16_t driver_pci_find(pci_site*, uint16_t, uint16_t, uint16_t) { return 0; }
