// Windows onto physical memory and the accesses through them.  A window is
// a slot of a small table (seg = slot + 1, so that no window is the null
// far_ptr) and an offset from the physical address it was asked for.  Each
// window is served by the first route of the table below that takes it.
// Making a mapping makes no bus cycle, so mappings outlive their windows and
// serve later windows that fall inside them: a dump maps once per 64 KiB
// instead of once per element.  Every pmiRead/pmiWrite is one load or store
// instruction of its width.
#include <sys/mman.h>

#include <iterator>

#include "lx/lx.h"
#include "lx/lx_table.h"
#include "lx/vfio.h"

lx_window_hints lx_hints;

namespace {

// A function bound to vfio-pci: its windows stay in the route's own region
// mappings, or go through its device file one access at a time.
lx_route_answer vfio_route(uint64_t phys, uint64_t len, lx_mapping* out) {
    if (!lx_hints.vfio_in_use) return LX_ROUTE_PASS;
    lx_vfio_span vs{};
    switch (lx_vfio_window(phys, len, &vs)) {
    case LX_VFIO_NOT_MINE: return LX_ROUTE_PASS;
    case LX_VFIO_FAILED: return LX_ROUTE_REFUSED;
    case LX_VFIO_DONE: break;
    }
    *out = lx_mapping{const_cast<uint8_t*>(vs.addr), phys, len, vs.fd, vs.off};
    return LX_ROUTE_MAPPED;
}

// The routes, most specific first.  A route that keeps its mappings has them
// cached here after its windows are gone; program memory is not kept, since
// its blocks may be freed.
struct route {
    const char* name;
    lx_route_map map;
    bool keep;
};
const route routes[] = {
    {"program memory", lx_hostmem_route, false},
    {"VFIO region", vfio_route, false},
    {"PCI resource file", lx_resource_route, true},
    {"/dev/mem", lx_devmem_route, true},
};

// Callers hold at most three windows at once; the rest is slack.
constexpr int MAX_WINDOWS = 8;

// A free slot and a window reached through a file have no base and a span
// of 0, so the access through a base tests only the span.  32 bytes: what a
// window through a file needs besides is kept apart.
struct window {
    volatile uint8_t* base;  // byte 0 of the window: the asked physical address
    uint64_t span;           // bytes reachable from base
    uint32_t phys;
    int mapping;             // index into mappings; -1 when not kept
    int fd;                  // >= 0: no base; each access is one pread or pwrite
};
struct file_part {
    uint64_t span;  // bytes reachable through fd
    uint64_t off;   // of byte 0 in fd
};

window windows[MAX_WINDOWS];
file_part file_parts[MAX_WINDOWS];  // of the windows with an fd
// Bit i set: windows[i] is free; clear: it is a live window.
unsigned free_slots = (1u << MAX_WINDOWS) - 1;

bool slot_live(uint32_t slot) { return slot < uint32_t(MAX_WINDOWS) && !(free_slots >> slot & 1); }

// Mappings kept after their windows are gone.  More entries than windows,
// so that a new mapping always finds one without windows.
constexpr int MAX_MAPPINGS = MAX_WINDOWS + 4;

struct mapping {
    lx_mapping m;  // m.addr null: entry unused
    unsigned long last_use;  // the two recent ones (below) count as newer than any
};

mapping mappings[MAX_MAPPINGS];
unsigned long use_clock = 0;

window* find(far_ptr p) {
    const uint32_t slot = p.seg - 1;  // seg 0 wraps round to a slot far out of range
    return slot_live(slot) ? &windows[slot] : nullptr;
}

// A window's seg: its slot + 1.  0 is no window.  Field by field: a window
// copied in whole has been made of small stores read back as wide ones,
// which stalls the loads of the access that follows.
uint32_t open_window(int slot, volatile uint8_t* base, uint64_t span, uint32_t phys, int mapping,
                     int fd) {
    window& w = windows[slot];
    w.base = base;
    w.span = span;
    w.phys = phys;
    w.mapping = mapping;
    w.fd = fd;
    free_slots &= ~(1u << slot);
    return uint32_t(slot + 1);
}

// The byte at the far_ptr's offset when `width` bytes from there lie inside
// the window, else false: such an access is dropped rather than let reach
// memory the window does not cover.  The span alone says so: a window with
// a span has a base.
bool at(far_ptr p, unsigned width, volatile uint8_t** a) {
    const uint32_t slot = p.seg - 1;
    if (slot >= uint32_t(MAX_WINDOWS)) return false;
    const window& w = windows[slot];
    if (uint64_t(p.off) + width > w.span) return false;
    *a = w.base + p.off;
    return true;
}

// The same for a window reached through a file: one access of the width,
// or false when it lies outside the window or fails.  Out of line, as
// nearly every window has a base.
[[gnu::noinline, gnu::cold]] bool file_access(far_ptr p, uint32_t* value, int width, bool write) {
    window* w = find(p);
    if (w == nullptr || w->fd < 0) return false;
    const file_part& f = file_parts[w - windows];
    if (uint64_t(p.off) + unsigned(width) > f.span) return false;
    return lx_vfio_file_access(w->fd, f.off + p.off, value, width, write);
}

// One instruction each, the address in a register: the compiler can neither
// split, merge nor drop the access, and an unaligned address is the
// processor's business, as it would be for the device.
inline uint8_t load8(volatile uint8_t* a) {
    uint8_t v;
    asm volatile("movb (%1), %0" : "=q"(v) : "r"(a) : "memory");
    return v;
}
inline uint16_t load16(volatile uint8_t* a) {
    uint16_t v;
    asm volatile("movw (%1), %0" : "=r"(v) : "r"(a) : "memory");
    return v;
}
inline uint32_t load32(volatile uint8_t* a) {
    uint32_t v;
    asm volatile("movl (%1), %0" : "=r"(v) : "r"(a) : "memory");
    return v;
}
inline void store8(volatile uint8_t* a, uint8_t v) {
    asm volatile("movb %0, (%1)" : : "q"(v), "r"(a) : "memory");
}
inline void store16(volatile uint8_t* a, uint16_t v) {
    asm volatile("movw %0, (%1)" : : "r"(v), "r"(a) : "memory");
}
inline void store32(volatile uint8_t* a, uint32_t v) {
    asm volatile("movl %0, (%1)" : : "r"(v), "r"(a) : "memory");
}

// An unused entry has no length, so it covers nothing.
bool covers(const lx_mapping& m, uint64_t first, uint64_t len) {
    const uint64_t off = first - m.first;  // wraps round when first lies below
    return off < m.len && len <= m.len - off;
}

// The two kept mappings found last, copied here so that the look needs no
// index arithmetic: a range command asks for the same one again and again,
// and a compare or move alternates between its source's and its
// destination's.  A hit leaves them in place (alternating asks then cost no
// reordering); a mapping found by the scan replaces the one of the two that
// was not used last.  An entry whose mapping is undone is emptied.
//
// No route ahead of the kept mappings may take a window that a recent entry
// serves: an entry never overlaps program memory, and there are none while
// a function is taken through VFIO.  A change of either empties them (see
// lx_hints_*), so the look needs to ask nothing else.
struct recent_entry {
    uint64_t first, len;  // len 0: empty
    uint8_t* addr;
    int index;            // into mappings
};
recent_entry recent[2] = {};
int recent_last = 0;  // which of the two was used last

inline const recent_entry* recent_mapping(uint64_t first, uint64_t len) {
    for (int k = 0; k < 2; ++k) {
        const recent_entry& e = recent[k];
        const uint64_t off = first - e.first;  // wraps round when first lies below
        if (off < e.len && len <= e.len - off) {
            recent_last = k;
            return &e;
        }
    }
    return nullptr;
}

bool is_recent(int index) {
    for (const recent_entry& e : recent)
        if (e.len != 0 && e.index == index) return true;
    return false;
}

bool may_be_recent(const lx_mapping& m) {
    if (lx_hints.vfio_in_use) return false;
    return m.first >= lx_hints.hostmem_hi || m.first + m.len <= lx_hints.hostmem_lo;
}

// Mapping i takes the place of the recent one not used last, which keeps
// the time it stopped being recent.
void make_recent(int i) {
    if (!may_be_recent(mappings[i].m)) {
        mappings[i].last_use = ++use_clock;
        return;
    }
    recent_last ^= 1;
    recent_entry& e = recent[recent_last];
    if (e.len != 0) mappings[e.index].last_use = ++use_clock;
    const lx_mapping& m = mappings[i].m;
    e = recent_entry{m.first, m.len, m.addr, i};
    mappings[i].last_use = ++use_clock;
}

void forget_recent(int index) {
    for (recent_entry& e : recent)
        if (e.index == index) e = recent_entry{};
}

// A kept mapping that covers [first, first + len), or -1.
int find_mapping(uint64_t first, uint64_t len) {
    if (const recent_entry* e = recent_mapping(first, len)) return e->index;
    for (int i = 0; i < MAX_MAPPINGS; ++i)
        if (covers(mappings[i].m, first, len)) {
            make_recent(i);
            return i;
        }
    return -1;
}

bool has_windows(int index) {
    for (int i = 0; i < MAX_WINDOWS; ++i)
        if (slot_live(uint32_t(i)) && windows[i].mapping == index) return true;
    return false;
}

// An entry to fill: an unused one, else the least recently used mapping
// without windows (one of the two recent ones only when no other is free),
// which is undone.
int free_mapping() {
    int pick = -1;
    bool pick_recent = false;
    for (int i = 0; i < MAX_MAPPINGS; ++i) {
        const mapping& m = mappings[i];
        if (m.m.addr == nullptr) return i;
        if (has_windows(i)) continue;
        const bool r = is_recent(i);
        if (pick < 0 || (pick_recent && !r) || (r == pick_recent && m.last_use < mappings[pick].last_use)) {
            pick = i;
            pick_recent = r;
        }
    }
    if (pick >= 0) {
        munmap(mappings[pick].m.addr, mappings[pick].m.len);
        mappings[pick] = mapping{};
        forget_recent(pick);
    }
    return pick;
}

}  // namespace

namespace {

// Every route in turn, into the first free slot: the window's seg, or 0.
// Only the seg comes back, as the offset is 0, so that the fast path and
// this one meet in one register.  A kept mapping serves the
// window before the first route that keeps its mappings is asked: it maps
// the same physical bytes as the route that made it.
[[gnu::noinline]] uint32_t map_by_routes(uint32_t pAddr, uint64_t span) {
    const int slot = __builtin_ctz(free_slots);
    int kept = -1;
    bool looked = false;
    for (size_t i = 0; kept < 0 && i < std::size(routes); ++i) {
        if (routes[i].keep && !looked) {
            looked = true;
            kept = find_mapping(pAddr, span);
            if (kept >= 0) break;
        }
        lx_mapping m{};
        lx_route_answer a = routes[i].map(pAddr, span, &m);
        if (a == LX_ROUTE_PASS) continue;
        if (a == LX_ROUTE_REFUSED) return 0;
        if (!routes[i].keep) {
            const uint64_t k = pAddr - m.first;
            if (m.addr) return open_window(slot, m.addr + k, span, pAddr, -1, -1);
            file_parts[slot] = file_part{span, m.fd_off + k};
            return open_window(slot, nullptr, 0, pAddr, -1, m.fd);
        }
        kept = free_mapping();
        if (kept < 0) {  // every entry has windows: more than callers hold
            munmap(m.addr, m.len);
            return 0;
        }
        mappings[kept] = mapping{m, 0};
        make_recent(kept);
    }
    if (kept < 0) return 0;
    const lx_mapping& m = mappings[kept].m;
    return open_window(slot, m.addr + (pAddr - m.first), span, pAddr, kept, -1);
}

void forget_all_recent() {
    recent[0] = recent[1] = recent_entry{};
}

}  // namespace

void lx_hints_hostmem(uint64_t lo, uint64_t hi) {
    lx_hints.hostmem_lo = lo;
    lx_hints.hostmem_hi = hi;
    forget_all_recent();
}

void lx_hints_vfio(bool in_use) {
    lx_hints.vfio_in_use = in_use;
    forget_all_recent();
}

// The window covers [pAddr, pAddr + count); a count of 0 still gives one
// byte, as in the DOS build.  Nearly every window is served by one of the
// two mappings used last; only that path is inline, and everything else is
// one call that returns the window, so the accesses after it keep no
// registers across it.
far_ptr lx_map_window(uint32_t pAddr, uint32_t count) {
    const uint64_t span = count == 0 ? 1 : count;
    if (free_slots == 0) return null_far_ptr();
    const recent_entry* e = recent_mapping(pAddr, span);
    if (!e) [[unlikely]]
        return far_ptr{map_by_routes(pAddr, span), 0};
    const int slot = __builtin_ctz(free_slots);
    return far_ptr{open_window(slot, e->addr + (pAddr - e->first), span, pAddr, e->index, -1), 0};
}

// Only the slot names the window; the offset may have moved on.  The rest
// of the slot is written afresh by the next window in it.
uint16_t lx_free_window(far_ptr ptr) {
    const uint32_t slot = ptr.seg - 1;
    if (!slot_live(slot)) return 0;
    windows[slot].span = 0;
    free_slots |= 1u << slot;
    return 1;
}

uint32_t lx_window_phys(far_ptr ptr) {
    window* w = find(ptr);
    if (w == nullptr) return NO_PHYS;
    return w->phys + ptr.off;
}

// A window reached through a file makes its access there, and one that
// cannot be made answers false (a read then gives all ones).
bool lx_load(far_ptr p, int width, uint32_t* value) {
    if (volatile uint8_t* a; at(p, unsigned(width), &a)) {
        switch (width) {
        case 1: *value = load8(a); break;
        case 2: *value = load16(a); break;
        default: *value = load32(a); break;
        }
        return true;
    }
    *value = 0;
    return file_access(p, value, width, false);
}

void lx_store(far_ptr p, int width, uint32_t value) {
    if (volatile uint8_t* a; at(p, unsigned(width), &a)) {
        switch (width) {
        case 1: store8(a, uint8_t(value)); break;
        case 2: store16(a, uint16_t(value)); break;
        default: store32(a, value); break;
        }
    } else {
        file_access(p, &value, width, true);
    }
}

#if KAVRIN_TEST_HOOKS
// Tests: back to the start (lx_reset_for_test).
void lx_physmem_reset() {
    for (window& w : windows) w = window{};
    for (file_part& f : file_parts) f = file_part{};
    free_slots = (1u << MAX_WINDOWS) - 1;
    forget_all_recent();
    recent_last = 0;
    for (mapping& m : mappings) {
        if (m.m.addr != nullptr) munmap(m.m.addr, m.m.len);
        m = mapping{};
    }
}
#endif
