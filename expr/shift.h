// The shifts of the evaluator.  The count is the low byte of the right
// operand.  The DOS build shifts in 32-bit arithmetic done by hand, so 32
// and more give 0; the Windows build uses the processor's shift, which takes
// the count modulo 32.  Both rules are here so that each can be checked in
// either build.
// KEPT: the two builds differ here on purpose, as they always have.
#pragma once
#include <cstdint>

inline uint32_t shift_left(uint32_t a, uint32_t b, bool count_mod_32) {
    uint32_t count = b & 0xFF;
    if (count_mod_32) return a << (count & 31);
    return count >= 32 ? 0 : a << count;
}

inline uint32_t shift_right(uint32_t a, uint32_t b, bool count_mod_32) {
    uint32_t count = b & 0xFF;
    if (count_mod_32) return a >> (count & 31);
    return count >= 32 ? 0 : a >> count;
}
