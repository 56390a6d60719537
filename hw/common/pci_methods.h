// What a realization supplies to the shared front end of the PCI services:
// one table of its operations, defined at the end of its PCI file.  The
// front end (pci_registry.cpp) owns the device registry and answers the
// contract's pci functions through the table.  Only realizations include
// this header; the monitor body sees hw/hw.h alone.
#pragma once

#include <cstdint>

#include "hw/hw.h"

struct pci_methods {
    // The presence check (pciBiosPresent).
    uint16_t (*present)(pcibios_id* id);
    // Nonzero when a scan can run now.  While it is 0, pciRegisterDevs
    // answers 0 and leaves the registry as it was.
    uint16_t (*ready)();
    // Offers the devices to the registry in registry order through
    // pci_registry_add, and stops when that answers 0.
    void (*scan)();
    // pciFindDevice and the configuration cycles, one of the access's width.
    uint16_t (*find)(pci_site* site, uint16_t devid, uint16_t venid, uint16_t index);
    uint8_t (*read8)(pci_site site, uint16_t reg);
    uint16_t (*read16)(pci_site site, uint16_t reg);
    uint32_t (*read32)(pci_site site, uint16_t reg);
    uint16_t (*write8)(pci_site site, uint16_t reg, uint8_t val);
    uint16_t (*write16)(pci_site site, uint16_t reg, uint16_t val);
    uint16_t (*write32)(pci_site site, uint16_t reg, uint32_t val);
};

// The realization's table.
extern const pci_methods pci_realization;

// Appends a device to the registry being filled: 1 while there is room for
// another, 0 once it holds PCI_MAX_DEVS.
uint16_t pci_registry_add(pci_site site);
// Empties the registry (tests of a realization start from nothing; built
// only with KAVRIN_TEST_HOOKS, into a realization's library for tests).
void pci_registry_clear();
