// Width-exact access to physical memory: every call maps a window onto just
// the bytes it needs, makes its bus cycles and releases the window again.
#include <cstdio>

#include "hw/hw.h"
#include "kavrin/failure.h"
#include "mem/mem.h"
#include "mem/memcmds.h"

int16_t last_size = 1;

static bool legal_width(int16_t bsize) { return bsize == 1 || bsize == 2 || bsize == 4; }

void illegal_width(int16_t bsize) {
    // Printed as the 16-bit value it is, so both builds show the same text.
    failmsg("Illegal bytes size: 0x%x\n", unsigned(uint16_t(bsize)));
}

[[gnu::flatten]] uint32_t getmem(uint32_t physptr, int16_t bsize) {
    uint32_t val = 0;
    if (!legal_width(bsize)) {
        illegal_width(bsize);
        return 0;
    }
    far_ptr w = pmiMapPhysToProtPtr(physptr, uint32_t(bsize));
    if (is_null(w)) return 0;  // the mapping service has said why
    switch (bsize) {
    case 1: val = pmiRead8(w); break;
    case 2: val = pmiRead16(w); break;
    case 4: memcpy32(&val, w, 4); break;  // one 32-bit cycle even in 16-bit code
    }
    pmiFreeDesc(w);
    return val;
}

[[gnu::flatten]] void setmem(uint32_t physptr, int16_t bsize, uint32_t val) {
    if (!legal_width(bsize)) {
        illegal_width(bsize);
        return;
    }
    far_ptr w = pmiMapPhysToProtPtr(physptr, uint32_t(bsize));
    if (is_null(w)) return;
    switch (bsize) {
    case 1: pmiWrite8(w, uint8_t(val)); break;
    case 2: pmiWrite16(w, uint16_t(val)); break;
    case 4: memcpy32(w, &val, 4); break;
    }
    // Nothing is read back: a device register may not take a second look.
    pmiFreeDesc(w);
}

[[gnu::flatten]] int16_t repmovs(uint32_t src, uint32_t dest, uint32_t bcount, int16_t bsize) {
    if (bcount > REPMOVS_MAX) return 0;
    if (bcount == 0) return 1;
    // KEPT: a count that is no whole number of elements is rounded up (mw
    // with 5 moves 3 words), as the move help's "aligned" has always meant.
    if (legal_width(bsize) && bcount % uint32_t(bsize) != 0) bcount += uint32_t(bsize);

    far_ptr s = pmiMapPhysToProtPtr(src, bcount);
    if (is_null(s)) return 0;
    far_ptr d = pmiMapPhysToProtPtr(dest, bcount);
    if (is_null(d)) {
        pmiFreeDesc(s);
        return 0;
    }
    // KEPT: a move onto an overlapping higher destination repeats the leading
    // bytes rather than shifting them (m 100 l 10 101 spreads one byte).
    // Upward, one element at a time: each element is read after every lower
    // one has been written.  The fill depends on this to replicate its list
    // through an overlapping destination, so it must never become a backward
    // or wider copy.
    switch (bsize) {
    case 1:
        for (uint32_t i = 0; i < bcount; ++i) pmiWrite8(d + i, pmiRead8(s + i));
        break;
    case 2:
        for (uint32_t i = 0; i < bcount / 2; ++i) pmiWrite16(d + 2 * i, pmiRead16(s + 2 * i));
        break;
    case 4:
        for (uint32_t i = 0; i < bcount / 4; ++i) memcpy32(d + 4 * i, s + 4 * i, 4);
        break;
    }
    pmiFreeDesc(d);
    pmiFreeDesc(s);
    return 1;
}
