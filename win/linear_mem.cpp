// Windows onto physical memory and program memory.  A window is seg 0 and
// the 32-bit linear address that the driver mapped; every access through it
// is one plain load or store of its width at that linear address.  The host
// buffer and the search list come from the process heap.
#include "win/vxd_client.h"
#include "win/win_table.h"

namespace {

far_ptr window(uint32_t lin) { return far_ptr{0, lin}; }

}  // namespace

far_ptr linear_map(uint32_t pAddr, uint32_t count) {
    return window(vxdMapPhysToProtPtr(pAddr, count));
}

// The whole linear address names the window, so callers pass back the
// pointer they were given, not one moved along it.
uint16_t linear_free(far_ptr ptr) { return vxdFreeDesc(ptr.off); }

uint32_t linear_window_phys(far_ptr ptr) { return vxdGetPhysicalAddress(ptr.off); }

// Only the page that holds the pointer is translated: a heap block is
// physically contiguous, so its first byte's address stands for it all.
uint32_t linear_program_phys(const void* ptr) {
    return vxdGetPhysicalAddress(w32_linear_address(ptr));
}

bool linear_load(far_ptr p, int width, uint32_t* value) {
    *value = w32cpu_load(p.off, width);
    return true;
}
void linear_store(far_ptr p, int width, uint32_t value) { w32cpu_store(p.off, value, width); }

void* heap_alloc(uint32_t size) { return HeapAlloc(GetProcessHeap(), 0, size); }

// Giving a block back to the heap cannot fail.
uint16_t heap_free(void* ptr) {
    HeapFree(GetProcessHeap(), 0, ptr);
    return 1;
}
