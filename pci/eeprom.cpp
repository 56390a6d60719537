// The serial configuration EEPROM (64 words of 16 bits), driven bit by bit
// through four bits of the chip's EEPROM control register, and the commands
// that copy it to memory and back.  Every write to the control register is
// derived from a value read from it in the same routine, so the bits the
// protocol does not use keep their values.
#include <cstdio>

#include "kavrin/failure.h"
#include "pci/pci.h"
#include "shell/scan.h"

constexpr uint16_t CMD_READ = 0x180;
constexpr uint16_t CMD_WRITE = 0x140;
constexpr uint16_t CMD_WRITE_ENABLE = 0x130;
constexpr uint16_t CMD_WRITE_DISABLE = 0x100;

// The protocol runs on the chip at an explicit site, so that --save-machine
// can read a board before any device is selected; the commands use the
// selected one.

// Leaves the clock high; the EEPROM takes data on the rising edge.
static void Clock(pci_site site, uint16_t con) {
    uint32_t v = devReadRtrDword(site, con);
    devWriteRtrDword(site, con, v & ~EEPROM_CLK);
    devWriteRtrDword(site, con, v | EEPROM_CLK);
}

// A falling then rising chip select starts the command; each of the nine
// bits is presented with the clock low and taken on the next rising edge.
static void SendCmd(pci_site site, uint16_t cmd, uint16_t con) {
    uint32_t v = (devReadRtrDword(site, con) | EEPROM_CS) & ~(EEPROM_CLK | EEPROM_DI);
    devWriteRtrDword(site, con, v & ~EEPROM_CS);
    devWriteRtrDword(site, con, v);
    for (int i = 0; i < 9; ++i) {
        v &= ~EEPROM_DI;
        if (cmd & 0x100) v |= EEPROM_DI;
        devWriteRtrDword(site, con, v);
        Clock(site, con);
        cmd = uint16_t(cmd << 1);
    }
}

// Chip select stays high afterwards; the next command begins by dropping it.
uint16_t devEepromReadWord(pci_site site, uint16_t EpromConReg, uint16_t EpromAddr) {
    SendCmd(site, CMD_READ | (EpromAddr & 0x3F), EpromConReg);
    uint16_t acc = 0;
    for (int i = 0; i < 16; ++i) {
        acc = uint16_t(acc << 1);
        Clock(site, EpromConReg);
        if (devReadRtrDword(site, EpromConReg) & EEPROM_DO) acc |= 1;
    }
    return acc;
}

uint16_t devEepromCon(pci_site site) { return devParvelAreYou(site) ? 0x50 : 0x6C; }

uint16_t EepromClock(uint16_t EpromConReg) {
    Clock(pciCurrSite(), EpromConReg);
    return 1;
}

uint16_t EepromSendCmd(uint16_t cmd, uint16_t EpromConReg) {
    SendCmd(pciCurrSite(), cmd, EpromConReg);
    return 1;
}

uint16_t EepromReadWord(uint16_t EpromConReg, uint16_t EpromAddr) {
    return devEepromReadWord(pciCurrSite(), EpromConReg, EpromAddr);
}

uint16_t EepromWriteWord(uint16_t EpromConReg, uint16_t EpromAddr, uint16_t val) {
    EepromSendCmd(CMD_WRITE_ENABLE, EpromConReg);
    EepromSendCmd(CMD_WRITE | (EpromAddr & 0x3F), EpromConReg);
    uint32_t v = ReadRtrDword(EpromConReg) & ~EEPROM_DI;
    for (int i = 15; i >= 0; --i) {
        v &= ~EEPROM_DI;
        if ((val >> i) & 1) v |= EEPROM_DI;
        WriteRtrDword(EpromConReg, v);
        EepromClock(EpromConReg);
    }
    // Dropping chip select starts the internal write; raising it again makes
    // the data output show busy (0) or ready (1).
    WriteRtrDword(EpromConReg, v & ~EEPROM_CS);
    WriteRtrDword(EpromConReg, v);
    // Bounded by count, not time: no delay between polls.
    for (int i = 0; i < EEPROM_BUSY_POLLS; ++i) {
        if (ReadRtrDword(EpromConReg) & EEPROM_DO) {
            EepromSendCmd(CMD_WRITE_DISABLE, EpromConReg);
            return 1;
        }
    }
    // KEPT: after a timeout the EEPROM stays write-enabled, as the chip
    // routines have always left it.
    failmsg("EepromWriteWord(): Busy timeout EEPROM addr:0x%2.2x\n", unsigned(EpromAddr));
    return 0;
}

uint16_t EepromReadBuf(uint16_t EpromConReg, far_ptr dest, uint16_t wcount) {
    for (uint16_t i = 0; i < wcount; ++i) pmiWrite16(dest + 2u * i, EepromReadWord(EpromConReg, i));
    return 1;
}

uint16_t EepromWriteBuf(uint16_t EpromConReg, far_ptr src, uint16_t wcount) {
    for (uint16_t i = 0; i < wcount; ++i)
        if (!EepromWriteWord(EpromConReg, i, pmiRead16(src + 2u * i))) return 0;
    return 1;
}

// One register is two words, the lower-numbered one holding the upper half.
// KEPT: reg / 2 drops bit 0 and registers overlap (offset 2 is words 1 and
// 2), as the EEPROM console has always addressed them.
uint32_t ReadEepromDword(uint16_t reg) {
    uint16_t con = EepromCon();
    uint32_t hi = EepromReadWord(con, uint16_t(reg / 2));
    uint32_t lo = EepromReadWord(con, uint16_t(reg / 2 + 1));
    return hi * 65536 + lo;
}

void WriteEepromDword(uint16_t reg, uint32_t val) {
    uint16_t con = EepromCon();
    // KEPT: the second word is written even when the first timed out.
    EepromWriteWord(con, uint16_t(reg / 2), uint16_t(val >> 16));
    EepromWriteWord(con, uint16_t(reg / 2 + 1), uint16_t(val));
}

void re() {
    uint32_t start = 0, len = EEPROM_WORDS;
    uint16_t given = getrange(&start, &len);
    if (!NeedIoBase()) return;
    if (given == 0) {
        // Without a host buffer the default would be physical address 0.
        if (!pciHaveHostBuf()) {
            failmsg("Read EEPROM: no host buffer (hbuf)\n");
            return;
        }
        start = pciHostBufPhys();
        std::printf("Read EEPROM: reading to hbuf\n");
        len = EEPROM_WORDS;
    } else if (given == 1) {
        len = EEPROM_WORDS;
    }
    if (len > EEPROM_WORDS) len = EEPROM_WORDS;
    far_ptr w = pmiMapPhysToProtPtr(start, len * 2);
    if (is_null(w)) {
        // KEPT: no line end, as earlier versions printed it.
        failmsg("Read EEPROM: Error getting memory pointer");
        return;
    }
    EepromReadBuf(EepromCon(), w, uint16_t(len));
    pmiFreeDesc(w);
}

void we() {
    uint32_t start = 0, len = 0;
    if (getrange(&start, &len) != 2 || len > EEPROM_WORDS) {
        parmerr("Write EEPROM");
        return;
    }
    if (!NeedIoBase()) return;
    far_ptr w = pmiMapPhysToProtPtr(start, len * 2);
    if (is_null(w)) {
        failmsg("Write EEPROM: Error getting pointer\n");
        return;
    }
    if (!EepromWriteBuf(EepromCon(), w, uint16_t(len)))
        failmsg("Write EEPROM: Error writing\n");
    pmiFreeDesc(w);
}
