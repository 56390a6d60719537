// memcpy32 for realizations whose processor makes 32-bit moves itself (the
// Windows and Linux programs): plain loops over the window accesses, double
// words first and then the bytes, upward, so that each element is still one
// bus cycle of its width.  The DOS realization has its own, in LONGIO.
#include "hw/hw.h"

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
