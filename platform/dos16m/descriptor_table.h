// The DPMI host's descriptor table: fixed size, a base and a limit per
// selector.  Its operations are inline because a window is made and released
// for every single memory access; the extender's library and the processor
// use them directly, the DPMI interface (int31) wraps them in registers.
#pragma once

#include <cstdint>

#include "platform/dos16m/internal.h"

namespace d16 {

// Selectors are index << 3; index 0 stays unused so that selector 0 is the
// null selector.  Free descriptors form a list through `next`, which makes
// allocation and release constant-time.
struct desc_t {
    uint32_t base;
    uint32_t limit;
    int next;  // next free index, or -1
    bool live;
};
extern desc_t descriptor_table[DESCRIPTORS];
extern int descriptor_free_head;
extern int descriptor_live_count;

inline desc_t* descriptor_lookup(uint16_t sel) {
    // Index 0 and indexes past the table fail the one unsigned compare.
    const unsigned i = sel >> 3;
    if ((sel & 7) != 0 || i - 1 >= unsigned(DESCRIPTORS - 1)) return nullptr;
    desc_t* d = &descriptor_table[i];
    return d->live ? d : nullptr;
}

// What the processor needs of a descriptor: false for a selector that is
// not allocated.
inline bool descriptor(uint16_t sel, uint32_t* base, uint32_t* limit) {
    const desc_t* d = descriptor_lookup(sel);
    if (!d) return false;
    *base = d->base;
    *limit = d->limit;
    return true;
}

inline int live_descriptors() { return descriptor_live_count; }

// Function 0x0000 for one descriptor, with its base and limit set at once
// (the library's descriptor calls make a descriptor and set both): the
// selector, or 0.
inline uint16_t dpmi_alloc_descriptor(uint32_t base, uint32_t limit) {
    const int i = descriptor_free_head;
    // The free list never holds index 0 or one past the table; saying so in
    // the one compare that finds the list empty lets the lookups that follow
    // a window's allocation (its limit, its access) fold away.
    if (unsigned(i - 1) >= unsigned(DESCRIPTORS - 1) || switches().descriptors_exhausted ||
        faults().alloc_should_fail(sim::ALLOC_DESCRIPTOR))
        return 0;
    descriptor_free_head = descriptor_table[i].next;
    descriptor_table[i] = desc_t{base, limit, -1, true};
    ++descriptor_live_count;
    return uint16_t(i << 3);
}

// Function 0x0000 itself: base 0, limit 0.
inline uint16_t dpmi_alloc_descriptor() { return dpmi_alloc_descriptor(0, 0); }

// Function 0x0001.
inline bool dpmi_free_descriptor(uint16_t sel) {
    desc_t* d = descriptor_lookup(sel);
    if (!d) return false;
    *d = desc_t{0, 0, descriptor_free_head, false};
    descriptor_free_head = sel >> 3;
    --descriptor_live_count;
    return true;
}

// Functions 0x0006, 0x0007, 0x0008.
inline bool dpmi_get_base(uint16_t sel, uint32_t* base) {
    const desc_t* d = descriptor_lookup(sel);
    if (!d) return false;
    *base = d->base;
    return true;
}

inline bool dpmi_set_base(uint16_t sel, uint32_t base) {
    desc_t* d = descriptor_lookup(sel);
    if (!d) return false;
    d->base = base;
    return true;
}

inline bool dpmi_set_limit(uint16_t sel, uint32_t limit) {
    desc_t* d = descriptor_lookup(sel);
    if (!d) return false;
    d->limit = limit;
    return true;
}

}  // namespace d16
