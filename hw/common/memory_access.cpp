// Windows onto physical memory, the accesses through them, memcpy32 and the
// program memory the hardware reaches, over the realization's table.  The
// widths are settled here: each pmiRead/pmiWrite is one access of its width,
// a read that was not made gives all ones of the width, and memcpy32 moves
// n / 4 double words and then n % 4 bytes, upward, each one bus cycle of its
// width.
#include "hw/common/this_realization.h"

far_ptr pmiMapPhysToProtPtr(uint32_t pAddr, uint32_t count) {
    return this_realization.map_window(pAddr, count);
}
uint16_t pmiFreeDesc(far_ptr ptr) { return this_realization.free_window(ptr); }
uint32_t pmiGetPhysicalAddress(far_ptr ptr) { return this_realization.window_phys(ptr); }
uint32_t pmiGetPhysicalAddress(const void* ptr) { return this_realization.program_phys(ptr); }

uint8_t pmiRead8(far_ptr p) {
    uint32_t v;
    return this_realization.load(p, 1, &v) ? uint8_t(v) : 0xFF;
}
uint16_t pmiRead16(far_ptr p) {
    uint32_t v;
    return this_realization.load(p, 2, &v) ? uint16_t(v) : 0xFFFF;
}
uint32_t pmiRead32(far_ptr p) {
    uint32_t v;
    return this_realization.load(p, 4, &v) ? v : 0xFFFFFFFF;
}
void pmiWrite8(far_ptr p, uint8_t v) { this_realization.store(p, 1, v); }
void pmiWrite16(far_ptr p, uint16_t v) { this_realization.store(p, 2, v); }
void pmiWrite32(far_ptr p, uint32_t v) { this_realization.store(p, 4, v); }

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

void* pmiAllocMem(uint32_t size) { return this_realization.alloc_mem(size); }
uint16_t pmiFreeMem(void* ptr) { return this_realization.free_mem(ptr); }
