// The name routines: index (reg - first) / 4 in 16-bit arithmetic, the
// fallback text outside the table.
#include <gtest/gtest.h>

#include <string>

#include "pci/pci.h"

namespace {

// Runs a table of routine, offset and expected text through one loop, so the name routines are
// held to the same rules. The rows sit at the edges: an offset inside a double word gives that
// register's name, as 0x3F does for the one at 0x3C, while 0x40, the next double word, gives the
// fallback.
TEST(RegNames, IndexAndFallback) {
    struct {
        reg_name_fn fn;
        uint16_t reg;
        // A std::string makes EXPECT_EQ compare characters; two plain char pointers would be
        // compared by address.
        std::string name;
    } cases[] = {
        {PciCfgRegStr, 0x06, "Status|Command"},  // inside a register: its name
        {PciCfgRegStr, 0x3F, "Max_Lat|Min_Gnt|Interrupt Pin|Interrupt Line"},
        {PciCfgRegStr, 0x40, "(Unknown PCI Configuration Register)"},
        {RuntimeRegStr, 0x3C, "(Unknown Run Time Register)"},  // below first wraps
        {RuntimeRegStr, 0x70, "TesselES: Device ID|Vendor ID"},
        {DmaRegStr, 0x102, "DMA Ch 0 Mode"},
        {DmaRegStr, 0x134, "(Unknown Local DMA Register)"},
        {SdDmaRegStr, 0x94, "DMA Ch 1 Mode"},
        {SdDmaRegStr, 0x90, "(TesselSD: Unknown Local DMA Register)"},
        {LocalTesselCfgRegStr, 0x30, "(Tessel: Unknown Local Configuration Register)"},
        {LocalParvelCfgRegStr, 0x53,
         "CNTRL: EEPROM Control, PCI Slave Response, User I/O Control, Init Control"},
        {LocalParvelCfgRegStr, 0x54, "(Parvel: Unknown Local Configuration Register)"},
        {EepromTesselStr, 0x50, "Subsystem ID, Subsystem Vendor ID"},
        {EepromTesselStr, 0x54, "(Unknown EEPROM address)"},
        {EepromParvelStr, 0x62, "CNTRL; User I/O, EEPROM, Init Control"},
        {EepromParvelStr, 0xFFFF, "(Unknown EEPROM address)"},
    };
    // EXPECT lets the remaining rows run after a mismatch. The offset alone may not identify the
    // row, since 0x54 occurs for two routines; the expected text tells them apart.
    for (auto& c : cases) EXPECT_EQ(c.fn(c.reg), c.name) << std::hex << c.reg;
}

}  // namespace
