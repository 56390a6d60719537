// What a copy of a board needs to rehearse it on the simulated PC: the
// chip's local configuration registers (those lcr lists, and a Tessel's
// local space 1) and, when asked, its EEPROM words, read through the same
// protocol as re.  Nothing is written but the EEPROM control register's
// pins while the EEPROM is read; the register is put back as it was found,
// so that the part is deselected again and a driver finds its bits.
#include "pci/pci.h"

uint16_t devLocalCfgLast(pci_site site) { return devParvelAreYou(site) ? 0x50 : 0x2C; }

void devCopyBoard(pci_site site, bool with_eeprom, board_copy* out) {
    out->nregs = 0;
    auto take = [&](uint16_t reg) {
        out->reg[out->nregs] = reg;
        out->val[out->nregs++] = devReadRtrDword(site, reg);
    };
    for (uint16_t reg = 0; reg <= devLocalCfgLast(site); reg += 4) take(reg);
    if (!devParvelAreYou(site))
        for (uint16_t reg = 0xF0; reg <= 0xF8; reg += 4) take(reg);
    out->have_eeprom = with_eeprom;
    if (!with_eeprom) return;
    uint16_t con = devEepromCon(site);
    uint32_t found = devReadRtrDword(site, con);
    for (uint16_t i = 0; i < EEPROM_WORDS; ++i) out->eeprom[i] = devEepromReadWord(site, con, i);
    devWriteRtrDword(site, con, found & ~EEPROM_DO);
}
