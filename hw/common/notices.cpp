// What the monitor tells the realization (a command's bounds, a device
// selected, a DMA about to start), over the realization's table; a build
// with nothing to add leaves the fields out.
#include "hw/common/this_realization.h"

void hwCommandBegin() { this_realization.command_begin(); }
void hwCommandEnd() { this_realization.command_end(); }
void pciDeviceSelected(pci_site site) { this_realization.device_selected(site); }
void pciDmaStarting(pci_site site) { this_realization.dma_starting(site); }
