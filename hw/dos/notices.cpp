// What the monitor tells the realization: a command's bounds, a device
// selected, a DMA about to start.  The DOS realization has nothing to add at
// any of them: it reports no refusals of its own (a failed access reads all
// ones, as the PCI BIOS gives it), and the PCI BIOS tells nothing of a
// device beyond its configuration space.
#include "hw/hw.h"

void hwCommandBegin() {}
void hwCommandEnd() {}
void pciDeviceSelected(pci_site) {}
void pciDmaStarting(pci_site) {}
