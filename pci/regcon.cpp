// The register console and the five register commands built on it.
#include <cstdio>

#include "expr/expr.h"
#include "pci/pci.h"
#include "shell/cmdlin.h"

static void RegLine(uint16_t reg, reg_read_fn read, reg_name_fn name) {
    // The name is asked before the register is read.
    const char* n = name(reg);
    // KEPT: names are cut after 57 characters, as the listing has always
    // been laid out.
    std::printf("0x%3.3x: 0x%8.8lx   %.57s\n", unsigned(reg), (unsigned long)read(reg), n);
}

void RegCon(const char* title, reg_read_fn read, reg_write_fn write, reg_name_fn name,
            uint16_t first, uint16_t last) {
    uint32_t reg;
    // KEPT: a register outside first..last is no error: it lists the whole
    // console and leaves a value behind it to the shell, as before.
    if (getexpr(&reg) && reg >= first && reg <= last) {
        uint32_t val;
        if (getexpr(&val))
            write(uint16_t(reg), val);
        else
            RegLine(uint16_t(reg), read, name);
        return;
    }
    more(0);
    std::printf("%s\n", title);
    more(1);
    // 32-bit counter: last may lie near 0xFFFF without the loop wrapping.
    for (uint32_t r = first; r <= last; r += 4) {
        if (!more(1)) break;
        RegLine(uint16_t(r), read, name);
    }
}

// A command that cannot run still takes its register and value off the
// command line, so that the shell does not show them as expressions.
static void SkipRegArgs() {
    uint32_t v;
    if (getexpr(&v)) getexpr(&v);
}

void pcr() {
    if (!NeedDev()) return SkipRegArgs();
    RegCon("PCI Configuration Registers", ReadCfgDword, WriteCfgDword, PciCfgRegStr, 0x00, 0x3C);
}

void lcr() {
    if (!NeedIoBase()) return SkipRegArgs();
    if (devParvelAreYou(pciCurrSite()))
        RegCon("Parvel: Local Configuration Registers", ReadRtrDword, WriteRtrDword, LocalParvelCfgRegStr,
               0x00, devLocalCfgLast(pciCurrSite()));
    else
        RegCon("Tessel: Local Configuration Registers", ReadRtrDword, WriteRtrDword, LocalTesselCfgRegStr,
               0x00, devLocalCfgLast(pciCurrSite()));
}

void rtr() {
    if (!NeedIoBase()) return SkipRegArgs();
    RegCon("Shared Run Time Registers", ReadRtrDword, WriteRtrDword, RuntimeRegStr, 0x40, 0x70);
}

void ldr() {
    if (!NeedIoBase()) return SkipRegArgs();
    if (IsTesselSD()) {
        RegCon("TesselSD: Local DMA Registers", ReadRtrDword, WriteRtrDword, SdDmaRegStr, 0x94, 0xB0);
        return;
    }
    // The TesselR3's DMA registers lie behind local space 0 at regbase.
    if (!NeedMemBase() || !FindVar("regbase")) return SkipRegArgs();
    RegCon("Local DMA Registers", ReadDmaDword, WriteDmaDword, DmaRegStr, 0x100, 0x130);
}

void eep() {
    if (!NeedIoBase()) return SkipRegArgs();
    if (devParvelAreYou(pciCurrSite()))
        // KEPT: single access reaches 0x62 (0x52) while the listing stops at
        // 0x60 (0x50), the last multiple of 4, as it always has.
        RegCon("Parvel EEPROM", ReadEepromDword, WriteEepromDword, EepromParvelStr, 0x00, 0x62);
    else
        RegCon("Tessel EEPROM", ReadEepromDword, WriteEepromDword, EepromTesselStr, 0x00, 0x52);
}
