// The register name tables of the bridge chips, one text per 32-bit register.
#include <cstddef>

#include "pci/pci.h"

// Turns a register offset into the text the register console prints beside its value. Each lookup
// function hands its own table, the offset of that table's first entry and a fallback text to one
// shared template, which divides the distance from that offset by four to get the index. The
// commands pass these functions to RegCon, whose RegLine asks for the name before it reads the
// register. Position alone ties a text to its register, so an entry added or removed in the middle
// renames all those after it. The results are string literals: never null, and not to be freed.
template <size_t N>
static const char* TableName(const char* const (&table)[N], uint16_t first, uint16_t reg,
                             const char* fallback) {
    // 16-bit arithmetic: an offset below first wraps to a large index.
    uint16_t index = uint16_t(uint16_t(reg - first) / 4);
    // N comes from the array itself, so the bound follows the table's length. With first 0x40, reg
    // 0x48 gives index 2, and 0x4A gives 2 as well, because the division drops the remainder. Reg
    // 0x3F becomes 0xFFFF and then index 0x3FFF, which takes the fallback; dividing before the
    // cast to 16 bits would give 0 and the first name.
    return index < N ? table[index] : fallback;
}

// Sixteen entries cover 0x00 to 0x3C, the range pcr lists. The two "Reserved" texts hold the
// places of 0x34 and 0x38, so that the last entry stays at 0x3C.
static const char* const pciCfgNames[] = {
    "Device ID|Vendor ID",
    "Status|Command",
    "Base Class|Sub Class|Register Level|Revision ID",
    "BIST|Header Type|Latency Timer|Cache Line Size",
    "PCI Base Address 0 for Memory Mapped Runtime Regs",
    "PCI Base Address 1 for I/O Mapped Runtime Regs",
    "PCI Base Address 2 for Local Address Space 0 (s0)",
    "PCI Base Address 3 for Local Address Space 1 (s1)",
    "PCI Base Address 4 for Local Address Space 2 (s2)",
    "PCI Base Address 5 for Local Address Space 3 (s3)",
    "Cardbus CIS Pointer",
    "Subsystem ID|Subsystem Vendor ID",
    "PCI Base Address to Local Expansion ROM",
    "Reserved",
    "Reserved",
    "Max_Lat|Min_Gnt|Interrupt Pin|Interrupt Line",
};

// Covers 0x00 to 0x2C. The entries at 0x04 and 0x18 name the registers that devGetLocPtr and
// GetDmaPtr change for a temporary window and put back afterwards.
static const char* const localTesselNames[] = {
    "Range for PCI to LocAddrSpace 0",
    "LocBaseAddr for PCI to LocAddrSpace 0",
    "TesselES: Local Arbitration Register",
    "TesselES: Big/Little Endian Descriptor Register",
    "Range for PCI to LocExp ROM",
    "LocBaseAddr for PCI to LocExp ROM and BREQ",
    "Bus Region Descriptors for PCI to Local Accesses",
    "Range for Direct Master to PCI",
    "LocBaseAddr for Direct Master to PCI Memory",
    "LocBaseAddr for Direct Master to PCI IO/CFG",
    "PCI Base Addr for Direct Master to PCI",
    "PCI Configuration Addr Reg for Direct Master to PCI/CFG",
};

// Covers 0x00 to 0x50 in a different order from the Tessel table: 0x04 is a range here but a local
// base address there, so lcr must pick the table by chip. The last text is longer than the 57
// characters RegLine prints and ends there at "User I/O Contr".
static const char* const localParvelNames[] = {
    "LAS0RR: Local Address Space 0 Range",
    "LAS1RR: Local Address Space 1 Range",
    "LAS2RR: Local Address Space 2 Range",
    "LAS3RR: Local Address Space 3 Range",
    "EROMRR: Local Expansion ROM Range",
    "LAS0BA: Local Address Space 0 Local Base Address (Re-map)",
    "LAS1BA: Local Address Space 1 Local Base Address (Re-map)",
    "LAS2BA: Local Address Space 2 Local Base Address (Re-map)",
    "LAS3BA: Local Address Space 3 Local Base Address (Re-map)",
    "EROMBA: Expansion ROM Local Base Address (Re-map)",
    "LAS0BRD: Local Address Space 0 Bus Region Descriptors",
    "LAS1BRD: Local Address Space 1 Bus Region Descriptors",
    "LAS2BRD: Local Address Space 2 Bus Region Descriptors",
    "LAS3BRD: Local Address Space 3 Bus Region Descriptors",
    "EROMBRD: Expansion ROM Bus Region Descriptors",
    "CS0BASE: Chip Select 0 Base Address",
    "CS1BASE: Chip Select 1 Base Address",
    "CS2BASE: Chip Select 2 Base Address",
    "CS3BASE: Chip Select 3 Base Address",
    "INTCSR: Interrupt Control/Status",
    "CNTRL: EEPROM Control, PCI Slave Response, User I/O Control, Init Control",
};

// The last entry lies at 0x70, the register devTesselSdAreYou compares to recognise a TesselSD.
static const char* const runtimeNames[] = {
    "Mailbox Register 0",
    "Mailbox Register 1",
    "Mailbox Register 2",
    "Mailbox Register 3",
    "Mailbox Register 4",
    "Mailbox Register 5",
    "Mailbox Register 6",
    "Mailbox Register 7",
    "PCI to Local Doorbell Register",
    "Local to PCI Doorbell Register",
    "Interrupt Control/Status",
    "EEPROM Control, PCI Cmd Codes, User I/O Ctrl, Init Ctrl",
    "TesselES: Device ID|Vendor ID",
};

// Channel 0 starts at 0x100 and channel 1 at 0x114, five registers each, in the order
// devTesselR3Dma writes them.
static const char* const dmaNames[] = {
    "DMA Ch 0 Mode",
    "DMA Ch 0 PCI Address",
    "DMA Ch 0 Local Address",
    "DMA Ch 0 Transfer Byte Count",
    "DMA Ch 0 Descriptor Pointer",
    "DMA Ch 1 Mode",
    "DMA Ch 1 PCI Address",
    "DMA Ch 1 Local Address",
    "DMA Ch 1 Transfer Byte Count",
    "DMA Ch 1 Descriptor Pointer",
    "DMA Command/Status Register",
    "DMA Arbitration Register 0",
    "DMA Arbitration Register 1",
};

// Has no channel 0 entries: the first text belongs to 0x94, where devTesselSdDma writes the mode.
static const char* const sdDmaNames[] = {
    "DMA Ch 1 Mode",
    "DMA Ch 1 PCI Address",
    "DMA Ch 1 Local Address",
    "DMA Ch 1 Transfer Byte Count",
    "DMA Ch 1 Descriptor Pointer",
    "DMA Command/Status Register",
    "DMA Arbitration Register 0",
    "DMA Arbitration Register 1",
};

static const char* const eepromTesselNames[] = {
    "Device ID, Vendor ID",
    "Class Code",
    "Maximum Latency, Minimum Grant, Int Pin, Int Routing",
    "Mailbox 0",
    "Mailbox 1",
    "Range for PCI to Local Address Space 0",
    "Local Base Address (Re-Map) for PCI to Local Address Space 0",
    "Local Arbitration",
    "Local Bus Big/Little Endian Descriptor",
    "Range for PCI to Local Expansion ROM",
    "Local Base Address (Re-Map) for PCI to Local Expansion ROM",
    "Bus Region Descriptors for PCI to Local Accesses",
    "Range for Direct Master to PCI",
    "Local Base Address for Direct Master to PCI Memory",
    "Local Base Address for Direct Master to PCI IO/CFG",
    "PCI Base Address (Re-Map) for Direct Master to PCI",
    "PCI Configuration Address for Direct Master to PCI IO/CFG",
    // KEPT: 0x44 is space 1, but reads "Space 0" as earlier versions showed it.
    "Range for PCI to Local Address Space 0",
    "Local Base Address (Re-Map) for PCI to Local Address Space 1",
    "Bus Region Descriptors (Space 1) for PCI to Local Accesses",
    "Subsystem ID, Subsystem Vendor ID",
};

// The subsystem IDs stand third here, at 0x08, but last in the Tessel table, at 0x50.
static const char* const eepromParvelNames[] = {
    "PCIIDR; Device ID, Vendor ID",
    "PCICCR; Class Code",
    "Subsystem ID, Subsystem Vendor ID",
    "Maximum Latency, Minimum Grant, Int Pin, Int Routing",
    "LAS0RR; Local Address Space 0 Range",
    "LAS1RR; Local Address Space 1 Range",
    "LAS2RR; Local Address Space 2 Range",
    "LAS3RR; Local Address Space 3 Range",
    "EROMRR; Expansion ROM Range",
    "LAS0BA; Local Address Space 0 Base Address (Re-Map)",
    "LAS1BA; Local Address Space 1 Base Address (Re-Map)",
    "LAS2BA; Local Address Space 2 Base Address (Re-Map)",
    "LAS3BA; Local Address Space 3 Base Address (Re-Map)",
    "EROMBA; Expansion ROM Base Address (Re-Map)",
    "LAS0BRD; Local Address Space 0 Bus Region Descriptors",
    "LAS1BRD; Local Address Space 1 Bus Region Descriptors",
    "LAS2BRD; Local Address Space 2 Bus Region Descriptors",
    "LAS3BRD; Local Address Space 3 Bus Region Descriptors",
    "EROMBRD; Expansion ROM Bus Region Descriptors",
    "CS0BASE; Chip Select 0 Base",
    "CS1BASE; Chip Select 1 Base",
    "CS2BASE; Chip Select 2 Base",
    "CS3BASE; Chip Select 3 Base",
    "INTCSR; Interrupt Control/Status",
    "CNTRL; User I/O, EEPROM, Init Control",
};

const char* PciCfgRegStr(uint16_t reg) {
    return TableName(pciCfgNames, 0x00, reg, "(Unknown PCI Configuration Register)");
}
// Offsets from 0x30 up get the fallback: 0x30 / 4 is 12, one past the last index.
const char* LocalTesselCfgRegStr(uint16_t reg) {
    return TableName(localTesselNames, 0x00, reg, "(Tessel: Unknown Local Configuration Register)");
}
const char* LocalParvelCfgRegStr(uint16_t reg) {
    return TableName(localParvelNames, 0x00, reg, "(Parvel: Unknown Local Configuration Register)");
}
const char* RuntimeRegStr(uint16_t reg) {
    return TableName(runtimeNames, 0x40, reg, "(Unknown Run Time Register)");
}
// For example, 0x128 gives 0x28 / 4 = 10, the command/status register.
const char* DmaRegStr(uint16_t reg) { return TableName(dmaNames, 0x100, reg, "(Unknown Local DMA Register)"); }
const char* SdDmaRegStr(uint16_t reg) {
    return TableName(sdDmaNames, 0x94, reg, "(TesselSD: Unknown Local DMA Register)");
}
// The highest offset eep accepts for this chip, 0x52, gives index 20, the same last entry as 0x50.
const char* EepromTesselStr(uint16_t reg) {
    return TableName(eepromTesselNames, 0x00, reg, "(Unknown EEPROM address)");
}
const char* EepromParvelStr(uint16_t reg) {
    return TableName(eepromParvelNames, 0x00, reg, "(Unknown EEPROM address)");
}
