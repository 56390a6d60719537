// The Windows realization's scan for the device registry (registry.cpp).
#pragma once

// Offers function 0 of every PCI devnode that the Configuration Manager's
// data lists, in the registry's order, to pci_registry_add.
void registry_scan();
