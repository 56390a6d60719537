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

// A 32-bit program needs no special move for double words; these are the
// plain loops, double words first and then the bytes, upward, so that each
// element is still one cycle of its width.
void memcpy32(far_ptr dst, far_ptr src, uint16_t n) {
    uint32_t longs = n >> 2, bytes = n & 3u;
    for (uint32_t i = 0; i < longs; ++i, dst += 4, src += 4) pmiWrite32(dst, pmiRead32(src));
    for (uint32_t i = 0; i < bytes; ++i, dst += 1, src += 1) pmiWrite8(dst, pmiRead8(src));
}

void memcpy32(void* dst, far_ptr src, uint16_t n) {
    auto* d = static_cast<uint8_t*>(dst);
    uint32_t longs = n >> 2, bytes = n & 3u;
    for (uint32_t i = 0; i < longs; ++i, d += 4, src += 4) {
        uint32_t v = pmiRead32(src);
        for (int k = 0; k < 4; ++k) d[k] = uint8_t(v >> (8 * k));
    }
    for (uint32_t i = 0; i < bytes; ++i, ++d, src += 1) *d = pmiRead8(src);
}

void memcpy32(far_ptr dst, const void* src, uint16_t n) {
    auto* s = static_cast<const uint8_t*>(src);
    uint32_t longs = n >> 2, bytes = n & 3u;
    for (uint32_t i = 0; i < longs; ++i, dst += 4, s += 4)
        pmiWrite32(dst, uint32_t(s[0]) | uint32_t(s[1]) << 8 | uint32_t(s[2]) << 16 |
                            uint32_t(s[3]) << 24);
    for (uint32_t i = 0; i < bytes; ++i, dst += 1, ++s) pmiWrite8(dst, *s);
}

void* pmiAllocMem(uint32_t size) { return HeapAlloc(GetProcessHeap(), 0, size); }

// Giving a block back to the heap cannot fail.
uint16_t pmiFreeMem(void* ptr) {
    HeapFree(GetProcessHeap(), 0, ptr);
    return 1;
}
