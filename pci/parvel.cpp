// Parvel chip layer: recognised by its configuration identifier.
#include "kavrin/zelkor_ids.h"
#include "pci/pci.h"

uint16_t devParvelAreYou(pci_site site) { return pciReadConfigDword(site, 0x00) == DEVICE_ID_PARVEL; }
