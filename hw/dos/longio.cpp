// LONGIO: the 32-bit port and memory cycles that 16-bit code cannot make
// with its own instructions, beside the C run time's 8- and 16-bit port
// functions, so that every port function of the contract is here.
#include <cstring>

#include "hw/hw.h"
#include "platform/dos16m/dos16m.h"

namespace {

FARPTR to_far(far_ptr p) { return FARPTR{p.seg > 0xFFFF ? uint16_t(0) : uint16_t(p.seg), p.off}; }

}  // namespace

uint8_t inp(uint16_t port) { return uint8_t(d16cpu_in(port, 1)); }
uint16_t inpw(uint16_t port) { return uint16_t(d16cpu_in(port, 2)); }
uint32_t inpl(uint16_t port) { return d16cpu_in(port, 4); }
void outp(uint16_t port, uint8_t value) { d16cpu_out(port, value, 1); }
void outpw(uint16_t port, uint16_t value) { d16cpu_out(port, value, 2); }
void outpl(uint16_t port, uint32_t value) { d16cpu_out(port, value, 4); }

// Direction flag clear: n / 4 double words with 32-bit moves, then n % 4
// bytes with byte moves, all in ascending address order.  Each move of a far
// operand is one bus cycle of its width; a program-memory operand is the
// program's own data.
void memcpy32(far_ptr dst, far_ptr src, uint16_t n) {
    FARPTR d = to_far(dst), s = to_far(src);
    uint16_t longs = n >> 2, bytes = n & 3;
    for (uint16_t i = 0; i < longs; ++i, d.off += 4, s.off += 4)
        d16cpu_store(d, d16cpu_load(s, 4), 4);
    for (uint16_t i = 0; i < bytes; ++i, ++d.off, ++s.off) d16cpu_store(d, d16cpu_load(s, 1), 1);
}

void memcpy32(void* dst, far_ptr src, uint16_t n) {
    auto* d = static_cast<uint8_t*>(dst);
    FARPTR s = to_far(src);
    uint16_t longs = n >> 2, bytes = n & 3;
    for (uint16_t i = 0; i < longs; ++i, d += 4, s.off += 4) {
        uint32_t v = d16cpu_load(s, 4);
        uint8_t le[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        std::memcpy(d, le, 4);
    }
    for (uint16_t i = 0; i < bytes; ++i, ++d, ++s.off) *d = uint8_t(d16cpu_load(s, 1));
}

void memcpy32(far_ptr dst, const void* src, uint16_t n) {
    FARPTR d = to_far(dst);
    auto* s = static_cast<const uint8_t*>(src);
    uint16_t longs = n >> 2, bytes = n & 3;
    for (uint16_t i = 0; i < longs; ++i, d.off += 4, s += 4)
        d16cpu_store(d, uint32_t(s[0]) | uint32_t(s[1]) << 8 | uint32_t(s[2]) << 16 |
                            uint32_t(s[3]) << 24,
                     4);
    for (uint16_t i = 0; i < bytes; ++i, ++d.off, ++s) d16cpu_store(d, *s, 1);
}
