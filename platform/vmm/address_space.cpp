// The linear address space: reservations in three arenas, page-table
// entries onto the machine's physical pages, page locks, and the page
// services that a driver calls.
//
// Every window of the Windows program is one reservation, commit and lock
// and one unlock and free, so these are kept cheap: what a page's
// reservation is and how often it is locked are kept beside its page-table
// entry in one flat array, so that each service looks at the pages it is
// given and no others, and nothing here takes a lock.  The address space is
// used only from the program's thread: drivers are called from it alone
// (the Win32 stand-in's device entry points), and the console's control
// thread never maps or touches memory.
#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>

#include "platform/sim/sim.h"
#include "platform/vmm/internal.h"

namespace vmm {
namespace detail {
namespace {

struct arena {
    uint32_t first_page, end_page;  // [first, end)
};

// The private arena holds the program's heap, the system arena the driver's
// windows.  A free page is kept between reservations, so that a run past the
// end of one faults instead of landing in the next.
constexpr arena PRIVATE_ARENA{0x00400, 0x80000};
constexpr arena SHARED_ARENA{0x80000, 0xC0000};
constexpr arena SYSTEM_ARENA{0xC0000, 0xFFC00};

constexpr size_t ENTRIES_BYTES = size_t(PAGES) * sizeof(page_entry);

// Zeroed entries for every page, of which only the touched ones take memory.
page_entry* fresh_entries() {
    void* m = mmap(nullptr, ENTRIES_BYTES, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (m == MAP_FAILED) {
        std::fputs("vmm: no memory for the page tables\n", stderr);
        std::abort();
    }
    return static_cast<page_entry*>(m);
}

}  // namespace

space* current = nullptr;

space& fresh_state(sim::Machine* m) {
    if (current) munmap(current->pages, ENTRIES_BYTES);
    delete current;
    current = new space;  // kept to process end: exit-time code may still map
    current->machine = m;
    current->faults = &m->faults();
    current->pages = fresh_entries();
    return *current;
}

space& state_of_installed() {
    sim::Machine* m = &sim::machine();
    if (current && current->machine == m) return *current;
    return fresh_state(m);
}

namespace {

bool range_ok(uint32_t page, uint32_t npages) {
    return npages != 0 && page < PAGES && npages <= PAGES - page;
}

bool starts_reservation(const space& s, uint32_t page) {
    return page < PAGES && s.pages[page].owner == page + 1;
}

// The first page past the guard page of the reservation that holds page.
uint32_t past_guard(const space& s, uint32_t page) {
    uint32_t first = s.pages[page].owner - 1;
    return first + s.pages[first].length + 1;
}

// First fit, leaving a guard page after every reservation: a place is
// taken when the page before it, its pages and the page after it are free
// (the page after may lie past the arena's end, where nothing of this arena
// can follow).  A reservation in the way moves the search past its guard.
uint32_t reserve_in(space& s, const arena& a, uint32_t npages) {
    uint32_t p = a.first_page;  // every arena begins above page 0
    for (;;) {
        if (p >= a.end_page || a.end_page - p < npages) return 0xFFFFFFFF;
        const uint32_t last = a.end_page - p > npages ? p + npages : a.end_page - 1;
        uint32_t q = p - 1;
        while (q <= last && !s.pages[q].owner) ++q;
        if (q > last) break;
        p = past_guard(s, q);
    }
    page_entry* e = &s.pages[p];
    for (uint32_t i = 0; i < npages; ++i) e[i].owner = p + 1;
    e->length = npages;
    if (p < s.low) s.low = p;
    if (p + npages > s.high) s.high = p + npages;
    return p;
}

void free_reservation(space& s, uint32_t first) {
    page_entry* e = &s.pages[first];
    const uint32_t n = e->length;
    for (uint32_t i = 0; i < n; ++i) {
        e[i].pte = 0;
        e[i].locks = 0;
        e[i].owner = 0;
    }
    e->length = 0;
}

}  // namespace

std::recursive_mutex& lock() {
    static std::recursive_mutex m;
    return m;
}

uint32_t page_reserve(uint32_t page, uint32_t npages, uint32_t /*flags*/) {
    space& s = state();
    if (service_fails(Service::PageReserve) || s.faults->alloc_should_fail(sim::ALLOC_LINEAR))
        return 0xFFFFFFFF;
    const arena* a = page == PR_SYSTEM    ? &SYSTEM_ARENA
                     : page == PR_SHARED  ? &SHARED_ARENA
                     : page == PR_PRIVATE ? &PRIVATE_ARENA
                                          : nullptr;
    if (!a || npages == 0 || npages >= PAGES) return 0xFFFFFFFF;
    uint32_t first = reserve_in(s, *a, npages);
    return first == 0xFFFFFFFF ? first : first << 12;
}

uint32_t page_commit_phys(uint32_t page, uint32_t npages, uint32_t physpage, uint32_t flags) {
    space& s = state();
    if (service_fails(Service::PageCommitPhys) || s.faults->alloc_should_fail(sim::ALLOC_PHYS_PAGES))
        return 0;
    const bool incr = (flags & PC_INCR) != 0;
    // The linear pages, and with PC_INCR the physical ones, must lie within
    // the 4 GiB spaces (counted in 64 bits, so nothing wraps).
    const uint64_t phys_end = uint64_t(physpage) + (incr ? npages : 1);
    if (npages == 0 || uint64_t(page) + npages > PAGES || phys_end > PAGES) return 0;
    page_entry* e = &s.pages[page];
    const uint32_t owner = e->owner;
    // Reservations are contiguous: the first and last page having one owner
    // says that one reservation holds them all.
    if (owner == 0 || e[npages - 1].owner != owner) return 0;
    for (uint32_t i = 0; i < npages; ++i)
        if (e[i].pte & PTE_PRESENT) return 0;
    const uint32_t bits =
        PTE_PRESENT | (flags & PC_USER ? PTE_USER : 0) | (flags & PC_WRITEABLE ? PTE_WRITE : 0);
    const uint32_t step = incr ? 1 : 0;
    for (uint32_t i = 0; i < npages; ++i) e[i].pte = (physpage + i * step) << 12 | bits;
    return 1;
}

uint32_t lin_page_lock(uint32_t page, uint32_t npages, uint32_t /*flags*/) {
    if (service_fails(Service::LinPageLock)) return 0;
    space& s = state();
    if (!range_ok(page, npages)) return 0;
    page_entry* e = &s.pages[page];
    for (uint32_t i = 0; i < npages; ++i)
        if (!(e[i].pte & PTE_PRESENT)) return 0;
    for (uint32_t i = 0; i < npages; ++i) ++e[i].locks;
    return 1;
}

uint32_t lin_page_unlock(uint32_t page, uint32_t npages, uint32_t /*flags*/) {
    if (service_fails(Service::LinPageUnLock)) return 0;
    space& s = state();
    if (!range_ok(page, npages)) return 0;
    page_entry* e = &s.pages[page];
    for (uint32_t i = 0; i < npages; ++i)
        if (!e[i].locks) return 0;
    for (uint32_t i = 0; i < npages; ++i) --e[i].locks;
    return 1;
}

uint32_t page_free(uint32_t linear, uint32_t /*flags*/) {
    if (service_fails(Service::PageFree)) return 0;
    space& s = state();
    if ((linear & 0xFFF) || !starts_reservation(s, linear >> 12)) return 0;
    free_reservation(s, linear >> 12);
    return 1;
}

uint32_t copy_page_table(uint32_t page, uint32_t npages, uint32_t* ptes, uint32_t /*flags*/) {
    if (service_fails(Service::CopyPageTable)) return 0;
    if (!ptes || !range_ok(page, npages)) return 0;
    space& s = state();
    for (uint32_t i = 0; i < npages; ++i) ptes[i] = pte(s, page + i);
    return 1;
}

// For the program memory and the processor of the Win32 stand-in.
uint32_t map_pages_user(uint32_t phys, uint32_t len) {
    if (len == 0) return 0;
    uint64_t end = uint64_t(phys) + len;
    uint32_t npages = uint32_t(((end + 0xFFF) >> 12) - (phys >> 12));
    space& s = state();
    uint32_t first = reserve_in(s, PRIVATE_ARENA, npages);
    if (first == 0xFFFFFFFF) return 0;
    page_entry* e = &s.pages[first];
    for (uint32_t i = 0; i < npages; ++i)
        e[i].pte = ((phys >> 12) + i) << 12 | PTE_PRESENT | PTE_USER | PTE_WRITE;
    return first << 12 | (phys & 0xFFF);
}

bool unmap_pages(uint32_t linear) {
    space& s = state();
    if (!starts_reservation(s, linear >> 12)) return false;
    free_reservation(s, linear >> 12);
    return true;
}

uint32_t entry_of(uint32_t page) { return pte(state(), page); }

}  // namespace detail

Usage usage() {
    const detail::space& s = detail::state();
    Usage u{};
    for (uint32_t p = s.low; p < s.high; ++p) {
        const detail::page_entry& e = s.pages[p];
        if (!e.owner) continue;  // only reserved pages commit or lock
        ++u.reserved_pages;
        if (e.owner == p + 1) ++u.reservations;
        if (e.pte & PTE_PRESENT) ++u.committed_pages;
        if (e.locks) ++u.locked_pages;
    }
    return u;
}

#if KAVRIN_TEST_HOOKS
// Tests (vmm.h).
void reset() {
    detail::space& s = detail::state();
    // Handing the pages back to the system zeroes them.
    madvise(s.pages, detail::ENTRIES_BYTES, MADV_DONTNEED);
    s.low = detail::PAGES;
    s.high = 0;
    detail::forget_program_blocks();
    detail::reset_service_faults();
}
#endif

}  // namespace vmm
