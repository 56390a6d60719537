// Bridge tools: start-up, the selected device, the chip layer, the register
// consoles, the serial EEPROM and DMA programming.
#pragma once
#include <cstdint>

#include "hw/hw.h"
#include "kavrin/build.h"

// ---------------------------------------------------------------------------
// Records.

// What a temporary local-bus window changed and must put back.
struct loc {
    far_ptr ptr;       // the window onto the PCI side, or null
    uint32_t remap;    // RTR 0x04 before the window was made
    uint32_t busdesc;  // RTR 0x18 before GetDmaPtr changed it
};

// The chip's 16-byte chained DMA descriptor; also the settings of a single
// transfer.
struct descrblk {
    uint32_t PciAddr;
    uint32_t LocAddr;
    uint32_t Count;
    uint32_t Descr;
};

// Descr bits.
constexpr uint32_t DESCR_NEXT_IN_PCI = 0x1;
constexpr uint32_t DESCR_END_OF_CHAIN = 0x2;
constexpr uint32_t DESCR_LOCAL_TO_PCI = 0x8;
constexpr uint32_t DESCR_ADDR_MASK = 0xFFFFFFF0;
// dmaMode bit for chained mode.
constexpr uint32_t DMA_MODE_CHAINED = 0x200;
// The first of a TesselR3 DMA channel's five registers (mode, PCI address,
// local address, byte count, descriptor pointer) in its local register block.
constexpr uint16_t TesselR3DmaChanRegs(uint16_t chan) { return chan ? 0x114 : 0x100; }

// ---------------------------------------------------------------------------
// Start-up, selection and the registry commands.

// Bridge start-up: 1 when the device registry was built.
uint16_t InitPci();
// Selects logical device dev and refreshes s0..s3: 1, or 0 when dev is not
// registered.
uint16_t SelDev(uint16_t dev);
pci_site pciCurrSite();
// The selected device's logical number (it may lie beyond the registry after
// regdevs).
uint16_t pciCurrDev();
void ShowDevs();
// The 4 value bytes of a variable (use var_value/set_var_value), or null after
// a message.
unsigned char* FindVar(const char* namestr);
void CallAProgrammer(const char* funcstr);
void AtExit();
void* pciGetHostBuf();
// Physical address of the host buffer; only meaningful when pciHaveHostBuf().
uint32_t pciHostBufPhys();
uint16_t pciHaveHostBuf();

void regdevs();
void dev();
void finddev();

// The command line's selectors (pci/select_option.h).  pciFirstSelected
// finds the first registered device that matches them: 1 with its number,
// else 0.  pciSelectionStatus, after the start-up: -1 to go on, or 1 after
// one line on standard error when a selector was given and the start-up
// found no device that matches it.
uint16_t pciSelectorGiven();
uint16_t pciFirstSelected(uint16_t* d);
int pciSelectionStatus();

// Guards of the register, EEPROM and DMA commands: each says in one line why
// the selected device cannot be used and returns 0, touching no hardware but
// configuration space.
uint16_t NeedDev();      // a registered device is selected
uint16_t NeedIoBase();   // ... and its BAR1 holds an I/O base
uint16_t NeedMemBase();  // ... and its BAR2 holds a memory base

// ---------------------------------------------------------------------------
// Chip layer (explicit site).

uint32_t devReadRtrDword(pci_site site, uint16_t reg);
void devWriteRtrDword(pci_site site, uint16_t reg, uint32_t val);
far_ptr devGetLocPtr(pci_site site, uint32_t LocAddr, uint32_t Size, loc* Loc);
void devFreeLocPtr(pci_site site, loc* Loc);

far_ptr GetDmaPtr(pci_site site, uint32_t LocRegBase, loc* Loc);
void FreeDmaPtr(pci_site site, loc* Loc);
uint32_t devTesselR3ReadDmaDword(pci_site site, uint32_t LocalRegBase, uint16_t reg);
void devTesselR3WriteDmaDword(pci_site site, uint32_t LocalRegBase, uint16_t reg, uint32_t val);
uint16_t devTesselR3Dma(pci_site site, uint32_t locbase, uint16_t Chan, uint32_t Mode,
                        const descrblk& DescrBlk);

uint16_t devTesselSdAreYou(pci_site site);
uint16_t devTesselSdDma(pci_site site, uint32_t Mode, const descrblk& DescrBlk);

uint16_t devParvelAreYou(pci_site site);

// ---------------------------------------------------------------------------
// Selected-device layer.

uint16_t ReadCfgWord(uint16_t reg);
uint32_t ReadCfgDword(uint16_t reg);
void WriteCfgDword(uint16_t reg, uint32_t val);
uint32_t ReadRtrDword(uint16_t reg);
void WriteRtrDword(uint16_t reg, uint32_t val);
uint32_t ReadDmaDword(uint16_t reg);
void WriteDmaDword(uint16_t reg, uint32_t val);
uint32_t ReadEepromDword(uint16_t reg);
void WriteEepromDword(uint16_t reg, uint32_t val);
uint16_t IsTesselSD();
uint16_t EepromCon();

// ---------------------------------------------------------------------------
// Register consoles.

typedef uint32_t (*reg_read_fn)(uint16_t reg);
typedef void (*reg_write_fn)(uint16_t reg, uint32_t val);
typedef const char* (*reg_name_fn)(uint16_t reg);

void RegCon(const char* title, reg_read_fn read, reg_write_fn write, reg_name_fn name,
            uint16_t first, uint16_t last);

const char* PciCfgRegStr(uint16_t reg);
const char* LocalTesselCfgRegStr(uint16_t reg);
const char* LocalParvelCfgRegStr(uint16_t reg);
const char* RuntimeRegStr(uint16_t reg);
const char* DmaRegStr(uint16_t reg);
const char* SdDmaRegStr(uint16_t reg);
const char* EepromTesselStr(uint16_t reg);
const char* EepromParvelStr(uint16_t reg);

void pcr();
void lcr();
void rtr();
void ldr();
void eep();

// ---------------------------------------------------------------------------
// Serial EEPROM (EpromConReg: RTR offset of the EEPROM control register).

constexpr uint32_t EEPROM_CLK = 0x01000000;
constexpr uint32_t EEPROM_CS = 0x02000000;
constexpr uint32_t EEPROM_DI = 0x04000000;
constexpr uint32_t EEPROM_DO = 0x08000000;
constexpr int EEPROM_WORDS = 64;
// KEPT: 2001, not 2000: the busy poll has always made this many reads.
constexpr int EEPROM_BUSY_POLLS = 2001;

// The chip at site: its control register's offset, and one word read.
uint16_t devEepromCon(pci_site site);
uint16_t devEepromReadWord(pci_site site, uint16_t EpromConReg, uint16_t EpromAddr);
// The same on the selected device.
uint16_t EepromClock(uint16_t EpromConReg);
uint16_t EepromSendCmd(uint16_t cmd, uint16_t EpromConReg);
uint16_t EepromReadWord(uint16_t EpromConReg, uint16_t EpromAddr);
uint16_t EepromWriteWord(uint16_t EpromConReg, uint16_t EpromAddr, uint16_t val);
uint16_t EepromReadBuf(uint16_t EpromConReg, far_ptr dest, uint16_t wcount);
uint16_t EepromWriteBuf(uint16_t EpromConReg, far_ptr src, uint16_t wcount);

void re();
void we();

// ---------------------------------------------------------------------------
// A copy of a board (board_copy.cpp), for kavrinlx --save-machine.

// The last local configuration register that lcr lists on the chip at site.
uint16_t devLocalCfgLast(pci_site site);
struct board_copy {
    uint16_t nregs;
    uint16_t reg[24];  // offsets of the local configuration registers read
    uint32_t val[24];
    bool have_eeprom;
    uint16_t eeprom[EEPROM_WORDS];
};
// Reads the chip's local configuration registers and, with with_eeprom,
// its EEPROM (the control register is left as it was found).
void devCopyBoard(pci_site site, bool with_eeprom, board_copy* out);

// ---------------------------------------------------------------------------
// DMA programming.

uint16_t InterGetExpr(const char* prompt, uint32_t* val, uint16_t digits);
void idma();
void dma();
