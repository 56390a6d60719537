// What the monitor tells the realization: a command's bounds, a device
// selected, a DMA about to start.  The Windows realization has nothing to
// add at any of them: it prints its driver errors where they occur, one per
// failed request.
#include "hw/hw.h"

void hwCommandBegin() {}
void hwCommandEnd() {}
void pciDeviceSelected(pci_site) {}
void pciDmaStarting(pci_site) {}
