// Checks that the register, EEPROM and DMA commands make before they touch a
// device: with no registered device selected, pciCurrSite() is the all-zero
// site, and a BAR that holds no base would send port and memory cycles to
// whatever answers at address 0.
#include <cstdio>

#include "kavrin/failure.h"
#include "pci/pci.h"

uint16_t NeedDev() {
    if (pciDevCount() == 0) {
        failmsg("No PCI devices in registry\n");
        return 0;
    }
    if (pciCurrDev() >= pciDevCount()) {
        failmsg("Device %d not in registry\n", int(pciCurrDev()));
        return 0;
    }
    return 1;
}

// The runtime registers are reached with 16-bit port numbers, so an I/O base
// above 0xFFFF is as unusable as none.
uint16_t NeedIoBase() {
    if (!NeedDev()) return 0;
    uint32_t bar1 = ReadCfgDword(0x14);
    if ((bar1 & 1) == 0 || (bar1 & 0xFFFFFFFC) == 0 || (bar1 >> 16) != 0) {
        failmsg("Device %d: BAR1 holds no I/O base (0x%8.8lx)\n", int(pciCurrDev()),
                    (unsigned long)bar1);
        return 0;
    }
    return 1;
}

uint16_t NeedMemBase() {
    if (!NeedDev()) return 0;
    uint32_t bar2 = ReadCfgDword(0x18);
    if ((bar2 & 1) != 0 || (bar2 & 0xFFFFFFF0) == 0 || bar2 == 0xFFFFFFFF) {
        failmsg("Device %d: BAR2 holds no memory base (0x%8.8lx)\n", int(pciCurrDev()),
                    (unsigned long)bar2);
        return 0;
    }
    return 1;
}
