// Windows onto physical memory and program memory.  A window is seg 0 and
// the 32-bit linear address that the driver mapped; every access through it
// is one plain load or store of its width at that linear address.  The host
// buffer and the search list come from the process heap.
#include "hw/hw.h"
#include "platform/win95/win95.h"
#include "win/vxd_client.h"

namespace {

far_ptr window(uint32_t lin) { return far_ptr{0, lin}; }

}  // namespace

far_ptr pmiMapPhysToProtPtr(uint32_t pAddr, uint32_t count) {
    return window(vxdMapPhysToProtPtr(pAddr, count));
}

// The whole linear address names the window, so callers pass back the
// pointer they were given, not one moved along it.
uint16_t pmiFreeDesc(far_ptr ptr) { return vxdFreeDesc(ptr.off); }

uint32_t pmiGetPhysicalAddress(far_ptr ptr) { return vxdGetPhysicalAddress(ptr.off); }

// Only the page that holds the pointer is translated: a heap block is
// physically contiguous, so its first byte's address stands for it all.
uint32_t pmiGetPhysicalAddress(const void* ptr) {
    return vxdGetPhysicalAddress(w32_linear_address(ptr));
}

uint8_t pmiRead8(far_ptr p) { return uint8_t(w32cpu_load(p.off, 1)); }
uint16_t pmiRead16(far_ptr p) { return uint16_t(w32cpu_load(p.off, 2)); }
uint32_t pmiRead32(far_ptr p) { return w32cpu_load(p.off, 4); }
void pmiWrite8(far_ptr p, uint8_t v) { w32cpu_store(p.off, v, 1); }
void pmiWrite16(far_ptr p, uint16_t v) { w32cpu_store(p.off, v, 2); }
void pmiWrite32(far_ptr p, uint32_t v) { w32cpu_store(p.off, v, 4); }

void* pmiAllocMem(uint32_t size) { return HeapAlloc(GetProcessHeap(), 0, size); }

// Giving a block back to the heap cannot fail.
uint16_t pmiFreeMem(void* ptr) {
    HeapFree(GetProcessHeap(), 0, ptr);
    return 1;
}
