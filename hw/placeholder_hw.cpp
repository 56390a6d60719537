// Placeholder realization until the DOS realization lands: no PCI, no
// windows, ports float high, keys from standard input.
#include "hw/hw.h"
#include <unistd.h>

// Answers the hardware calls with no hardware behind them: reads return all ones at their width,
// as an undriven bus would, writes are dropped, and mapping, allocation and PCI searches come back
// empty. Only the break flag, set by CntrlCHandler, and getch, which reads standard input, do real
// work.
volatile build_int cntrlCFlag = 0;
far_ptr pmiMapPhysToProtPtr(uint32_t, uint32_t) { return null_far_ptr(); }
uint16_t pmiFreeDesc(far_ptr) { return 1; }
uint32_t pmiGetPhysicalAddress(far_ptr) { return 0xFFFFFFFF; }
uint32_t pmiGetPhysicalAddress(const void*) { return 0xFFFFFFFF; }
uint8_t pmiRead8(far_ptr) { return 0xFF; }
uint16_t pmiRead16(far_ptr) { return 0xFFFF; }
uint32_t pmiRead32(far_ptr) { return 0xFFFFFFFF; }
void pmiWrite8(far_ptr, uint8_t) {}
void pmiWrite16(far_ptr, uint16_t) {}
void pmiWrite32(far_ptr, uint32_t) {}
void memcpy32(far_ptr, far_ptr, uint16_t) {}
void memcpy32(void*, far_ptr, uint16_t) {}
void memcpy32(far_ptr, const void*, uint16_t) {}
void* pmiAllocMem(uint32_t) { return nullptr; }
uint16_t pmiFreeMem(void*) { return 0; }
uint8_t inp(uint16_t) { return 0xFF; }
uint16_t inpw(uint16_t) { return 0xFFFF; }
uint32_t inpl(uint16_t) { return 0xFFFFFFFF; }
void outp(uint16_t, uint8_t) {}
void outpw(uint16_t, uint16_t) {}
void outpl(uint16_t, uint32_t) {}
uint16_t pciBiosPresent(pcibios_id*) { return 0; }
uint16_t pciFindDevice(pci_site*, uint16_t, uint16_t, uint16_t) { return 0; }
build_uint pciRegisterDevs() { return 0; }
build_uint pciDevCount() { return 0; }
pci_site pciGetSite(uint16_t) { return pci_site{}; }
uint8_t pciReadConfigByte(pci_site, uint16_t) { return 0xFF; }
// pciDmaStarting takes 0xFFFF as no answer and prints no bus-mastering note.
uint16_t pciReadConfigWord(pci_site, uint16_t) { return 0xFFFF; }
uint32_t pciReadConfigDword(pci_site, uint16_t) { return 0xFFFFFFFF; }
uint16_t pciWriteConfigByte(pci_site, uint16_t, uint8_t) { return 0; }
uint16_t pciWriteConfigWord(pci_site, uint16_t, uint16_t) { return 0; }
uint16_t pciWriteConfigDword(pci_site, uint16_t, uint32_t) { return 0; }
void InitMonInts() {}
void CleanupMonInts() {}
// Only stores to the volatile flag, so it can run from a signal; nothing here clears it.
void CntrlCHandler() { cntrlCFlag = 1; }
// Reports no key even when input is waiting; getch still blocks for it.
int kbhit() { return 0; }
int getch() {
    unsigned char c;
    // The unsigned byte keeps 0xFF as 255, distinct from -1 for end of input or a read error.
    return read(0, &c, 1) == 1 ? c : -1;
}
