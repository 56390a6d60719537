// The hardware access contract: the only way the monitor body reaches physical
// memory, I/O ports, PCI configuration space, program memory with a physical
// address, the break key and the raw console.  One header for every build;
// the shared front end (hw/common) defines the functions here over the table
// of operations that each realization (hw/dos/ for DOS, win/ for Windows,
// lx/ for Linux) fills in.
//
// Nothing in this header may depend on the simulated PC: a realization on real
// hardware must be able to provide it as it stands.
#pragma once

#include <cstdint>

#include "kavrin/build.h"

// ---------------------------------------------------------------------------
// Records shared with the commands.

// Location of one PCI device.  DOS build: dev = device << 3 | function, as the
// PCI BIOS encodes it.  Windows build: dev = plain device number, plus the
// Configuration Manager devnode that the driver needs.
struct pci_site {
    build_uint bus;
    build_uint dev;
#if KAVRIN_WIN
    uint32_t devnode;
#endif
};

// What the presence check reports (all 0 in the Windows build).
struct pcibios_id {
    build_uint mechanism;  // hardware-mechanism byte (AL)
    build_uint version;    // interface level (BX): major.minor in high.low byte
    build_uint lastbus;    // last PCI bus in the system (CL)
};

// Break flag: set to 1 by CntrlCHandler, cleared by the command loop.
extern volatile build_int cntrlCFlag;

// ---------------------------------------------------------------------------
// Windows onto physical memory.
//
// A window is a value, never a raw host pointer into device memory.  Its two
// members mean what the realization says (DOS: selector and offset; Windows:
// seg 0 and a 32-bit linear address); the body only adds to it and passes it
// back.  Every pmiRead/pmiWrite is one call and exactly one bus cycle of its
// width at the window's current position.
struct far_ptr {
    uint32_t seg;
    uint32_t off;
};

inline far_ptr operator+(far_ptr p, uint32_t n) { p.off += n; return p; }
inline far_ptr& operator+=(far_ptr& p, uint32_t n) { p.off += n; return p; }
inline bool is_null(far_ptr p) { return p.seg == 0 && p.off == 0; }
inline far_ptr null_far_ptr() { return far_ptr{0, 0}; }

// A window onto physical [pAddr, pAddr + count); the null far_ptr on failure.
far_ptr pmiMapPhysToProtPtr(uint32_t pAddr, uint32_t count);
// Releases a window; nonzero on success (callers ignore it).
uint16_t pmiFreeDesc(far_ptr ptr);
// The physical address that means "none".
constexpr uint32_t NO_PHYS = 0xFFFFFFFF;

// Physical address of a byte of a window, or NO_PHYS.
uint32_t pmiGetPhysicalAddress(far_ptr ptr);
// Physical address of a byte of program memory from pmiAllocMem, or NO_PHYS.
uint32_t pmiGetPhysicalAddress(const void* ptr);

// One access through a window: exactly one bus cycle of the width.
uint8_t pmiRead8(far_ptr p);
uint16_t pmiRead16(far_ptr p);
uint32_t pmiRead32(far_ptr p);
void pmiWrite8(far_ptr p, uint8_t v);
void pmiWrite16(far_ptr p, uint16_t v);
void pmiWrite32(far_ptr p, uint32_t v);

// n / 4 double words with 32-bit transfers, then n % 4 bytes, ascending.
// One side may be program memory (a plain pointer), as for getmem's value.
void memcpy32(far_ptr dst, far_ptr src, uint16_t n);
void memcpy32(void* dst, far_ptr src, uint16_t n);
void memcpy32(far_ptr dst, const void* src, uint16_t n);

// ---------------------------------------------------------------------------
// Program memory that the hardware must reach (the host buffer, the search
// command's list): physically contiguous, readable and writable by the body
// through the returned pointer, and reached by windows and DMA at
// pmiGetPhysicalAddress(ptr).  Null on failure.
void* pmiAllocMem(uint32_t size);
uint16_t pmiFreeMem(void* ptr);

// ---------------------------------------------------------------------------
// Port I/O: one port cycle of the width each.  Port numbers are 16 bits.
uint8_t inp(uint16_t port);
uint16_t inpw(uint16_t port);
uint32_t inpl(uint16_t port);
void outp(uint16_t port, uint8_t value);
void outpw(uint16_t port, uint16_t value);
void outpl(uint16_t port, uint32_t value);

// ---------------------------------------------------------------------------
// PCI configuration space and the device registry (at most 100 devices).
constexpr int PCI_MAX_DEVS = 100;

#if KAVRIN_WIN
// Opens the memory-access driver (the Windows build's bridge start-up calls it
// first): 1 when the driver is open, else 0.
uint16_t vxdOpen();
#endif
uint16_t pciBiosPresent(pcibios_id* id);
uint16_t pciFindDevice(pci_site* site, uint16_t devid, uint16_t venid, uint16_t index);
build_uint pciRegisterDevs();
build_uint pciDevCount();
pci_site pciGetSite(uint16_t dev);

uint8_t pciReadConfigByte(pci_site site, uint16_t reg);
uint16_t pciReadConfigWord(pci_site site, uint16_t reg);
uint32_t pciReadConfigDword(pci_site site, uint16_t reg);
uint16_t pciWriteConfigByte(pci_site site, uint16_t reg, uint8_t val);
uint16_t pciWriteConfigWord(pci_site site, uint16_t reg, uint16_t val);
uint16_t pciWriteConfigDword(pci_site site, uint16_t reg, uint32_t val);

// What the bridge tools tell the realization, so that it can say what only
// it knows of the device (where its BARs really lie, whether its requests
// reach memory): a device was selected (start-up, dev), and a DMA of the
// selected device is about to be programmed (idma, dma).  Each may print a
// line; neither changes what the command does.
void pciDeviceSelected(pci_site site);
void pciDmaStarting(pci_site site);

// ---------------------------------------------------------------------------
// Command boundaries.  The interpreter brackets each word it runs (a command,
// an assignment, a macro or an expression, all of which may reach memory)
// with these two calls; words run by a macro, r or read bracket their own.
// A realization that reports refused accesses says each kind once per
// command, after the command's own output, instead of once per access.
void hwCommandBegin();
void hwCommandEnd();

// ---------------------------------------------------------------------------
// Break key, exit clean-up and console input.

// Start-up: registers CleanupMonInts to run at exit, then installs
// CntrlCHandler as the realization does it.  Reports its own failure.
void InitMonInts();
// At exit: puts back the break handling in force before start-up.
void CleanupMonInts();
// The break handler: stores 1 in cntrlCFlag and nothing else.
void CntrlCHandler();

// Nonzero when a key is waiting; answers at once.  Keys come from a person:
// when standard input is a script (a file or a pipe), its bytes are command
// lines and kbhit answers 0 for them.
int kbhit();
// Nonzero when keys come from a person at a keyboard, 0 when standard input
// is a script; the pager waits for a reply only from a person.
int kbdIsTerminal();
// The next key, unechoed; a key without a character code arrives as two
// results: a prefix (0, or 0xE0 for the cursor block where the console gives
// it) followed by the PC scan code.  At the end of input: -1.
int getch();
