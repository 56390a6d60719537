// The DPMI host's descriptor table: fixed size, a base and a limit per
// selector.  Its operations are inline because a window is made and released
// for every single memory access; the extender's library and the processor
// use them directly, the DPMI interface (int31) wraps them in registers.
#pragma once

#include <cstdint>

#include "platform/dos16m/internal.h"

namespace d16 {

// Selectors are index << 3; index 0 stays unused so that selector 0 is the
// null selector.  Free descriptors form a list through `next_free`, which
// makes allocation and release constant-time.  The list links selectors, not
// indexes, and ends in the null selector: a descriptor just allocated is then
// found again by the very expression that found it free, so the lookups of
// the limit and base set right after fold away.  16 bytes, so that an
// entry's offset in the table is twice its selector (descriptor_entry).
struct alignas(16) desc_t {
    uint32_t base;
    uint32_t limit;
    uint16_t next_free;  // selector of the next free descriptor, or 0
    bool live;
};
extern desc_t descriptor_table[DESCRIPTORS];
// The null selector while the list is empty, and while the stand-in has not
// started: a descriptor on the list means that it runs.
extern uint16_t descriptor_free_head;

// Every 13-bit index is in the table; the low three bits (table and
// privilege level) must be clear, and index 0 is the null selector.
static_assert(DESCRIPTORS == 0x10000 >> 3);
inline bool selector_in_table(uint16_t sel) { return (sel & 7) == 0 && sel != 0; }

// The entry of a selector in the table.  With 16-byte entries its byte
// offset is twice the selector with the low bits masked off; written so,
// because the compiler keeps index arithmetic as a shift, a mask and a
// shift back, on every window.
inline desc_t& descriptor_entry(uint16_t sel) {
    static_assert(sizeof(desc_t) == 16);
    char* const table = reinterpret_cast<char*>(descriptor_table);
    return *reinterpret_cast<desc_t*>(table + 2 * uint32_t(sel & 0xFFF8u));
}

inline desc_t* descriptor_lookup(uint16_t sel) {
    if (!selector_in_table(sel)) return nullptr;
    desc_t* d = &descriptor_entry(sel);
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

// Counted for the tests, not kept up on every allocation.
int live_descriptors();

// The head of the list, after starting the stand-in if it has not started.
[[gnu::cold, gnu::noinline]] uint16_t free_head_once_started();

// Function 0x0000 for one descriptor, with its base and limit set at once
// (the library's descriptor calls make a descriptor and set both): the
// selector, or 0.  A window's life begins here, so this is where the
// stand-in starts.
inline uint16_t dpmi_alloc_descriptor(uint32_t base, uint32_t limit) {
    uint16_t sel = descriptor_free_head;
    if (sel == 0) [[unlikely]]
        sel = free_head_once_started();
    if (!selector_in_table(sel)) return 0;
    if (!current_machine) __builtin_unreachable();  // the list was not empty
    if (switches().descriptors_exhausted || faults().alloc_should_fail(sim::ALLOC_DESCRIPTOR))
        return 0;
    desc_t& d = descriptor_entry(sel);
    descriptor_free_head = d.next_free;
    d.base = base;
    d.limit = limit;
    d.live = true;
    return sel;
}

// Function 0x0000 itself: base 0, limit 0.
inline uint16_t dpmi_alloc_descriptor() { return dpmi_alloc_descriptor(0, 0); }

// Function 0x0001.
inline bool dpmi_free_descriptor(uint16_t sel) {
    desc_t* d = descriptor_lookup(sel);
    if (!d) return false;
    // Its base and limit stay: nothing reads those of a free descriptor.
    d->live = false;
    d->next_free = descriptor_free_head;
    descriptor_free_head = sel;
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
