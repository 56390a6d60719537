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
    int index;                      // of the space's search_from and reserved_end
};

// The private arena holds the program's heap, the system arena the driver's
// windows.  A free page is kept between reservations, so that a run past the
// end of one faults instead of landing in the next.
constexpr arena PRIVATE_ARENA{0x00400, 0x80000, 0};
constexpr arena SHARED_ARENA{0x80000, 0xC0000, 1};
constexpr arena SYSTEM_ARENA{0xC0000, 0xFFC00, 2};
constexpr arena ARENAS[] = {PRIVATE_ARENA, SHARED_ARENA, SYSTEM_ARENA};

// The arena that holds a reserved page.
const arena& arena_of(uint32_t page) {
    return page < SHARED_ARENA.first_page   ? PRIVATE_ARENA
           : page < SYSTEM_ARENA.first_page ? SHARED_ARENA
                                            : SYSTEM_ARENA;
}

// Nothing reserved: every search starts at its arena's first page.
void forget_reservations(space& s) {
    for (const arena& a : ARENAS) {
        s.search_from[a.index] = a.first_page;
        s.reserved_end[a.index] = a.first_page;
    }
}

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
    forget_reservations(*current);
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
//
// The search starts at the arena's search_from, not at its first page: no
// place before that fits even one page, so none fits more, and a search
// from any place finds the lowest fit at or after it (the places it skips
// all hold a page of the reservation in the way).  The address is the one a
// search from the first page gives.  When that place lies at or past the
// arena's reserved end, its pages are known free and only the page before
// it is looked at: that is every window of the Windows program once the
// windows before it have been released.
[[gnu::always_inline]] inline uint32_t reserve_in(space& s, const arena& a, uint32_t npages) {
    uint32_t p = s.search_from[a.index];  // every arena begins above page 0
    const uint32_t from = p;
    if (!(p >= s.reserved_end[a.index] && p < a.end_page && a.end_page - p >= npages &&
          !s.pages[p - 1].owner)) {
        for (;;) {
            if (p >= a.end_page || a.end_page - p < npages) return 0xFFFFFFFF;
            const uint32_t last = a.end_page - p > npages ? p + npages : a.end_page - 1;
            uint32_t q = p - 1;
            while (q <= last && !s.pages[q].owner) ++q;
            if (q > last) break;
            p = past_guard(s, q);
        }
    }
    page_entry* e = &s.pages[p];
    const uint32_t owner = p + 1;
    uint32_t i = 0;
    do e[i].owner = owner;
    while (++i < npages);
    e->length = npages;
    // With no place skipped, the places up to this reservation's guard page
    // now all touch one of its pages.
    if (p == from) s.search_from[a.index] = p + npages + 1;
    if (p + npages > s.reserved_end[a.index]) s.reserved_end[a.index] = p + npages;
    if (p < s.low) s.low = p;
    if (p + npages > s.high) s.high = p + npages;
    return p;
}

[[gnu::always_inline]] inline void free_reservation(space& s, uint32_t first) {
    page_entry* e = &s.pages[first];
    const uint32_t n = e->length;
    for (uint32_t i = 0; i < n; ++i) {
        e[i].pte = 0;
        e[i].locks = 0;
        e[i].owner = 0;
    }
    e->length = 0;
    // The places that may fit again are those whose page before, first page
    // or page after was freed: from first - 1 on, or from first when the
    // page below first - 1 is taken, so that first - 1 cannot fit.
    const arena& a = arena_of(first);
    uint32_t from = first;
    if (first > a.first_page && !s.pages[first - 2].owner) from = first - 1;
    if (from < s.search_from[a.index]) s.search_from[a.index] = from;
    if (first + n == s.reserved_end[a.index]) s.reserved_end[a.index] = first;
}

}  // namespace

std::recursive_mutex& lock() {
    static std::recursive_mutex m;
    return m;
}

namespace {

// The work of the window services on a space, after its switches have been
// looked at.  Inlined into both ways in (below), so neither calls another.
[[gnu::always_inline]] inline uint32_t reserve_on(space& s, uint32_t page, uint32_t npages) {
    const arena* a = page == PR_SYSTEM    ? &SYSTEM_ARENA
                     : page == PR_SHARED  ? &SHARED_ARENA
                     : page == PR_PRIVATE ? &PRIVATE_ARENA
                                          : nullptr;
    if (!a || npages == 0 || npages >= PAGES) return 0xFFFFFFFF;
    uint32_t first = reserve_in(s, *a, npages);
    return first == 0xFFFFFFFF ? first : first << 12;
}

[[gnu::always_inline]] inline uint32_t commit_on(space& s, uint32_t page, uint32_t npages,
                                                 uint32_t physpage, uint32_t flags) {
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

[[gnu::always_inline]] inline uint32_t lock_on(space& s, uint32_t page, uint32_t npages) {
    if (!range_ok(page, npages)) return 0;
    page_entry* e = &s.pages[page];
    for (uint32_t i = 0; i < npages; ++i)
        if (!(e[i].pte & PTE_PRESENT)) return 0;
    for (uint32_t i = 0; i < npages; ++i) ++e[i].locks;
    return 1;
}

[[gnu::always_inline]] inline uint32_t unlock_on(space& s, uint32_t page, uint32_t npages) {
    if (!range_ok(page, npages)) return 0;
    page_entry* e = &s.pages[page];
    for (uint32_t i = 0; i < npages; ++i)
        if (!e[i].locks) return 0;
    for (uint32_t i = 0; i < npages; ++i) --e[i].locks;
    return 1;
}

[[gnu::always_inline]] inline uint32_t free_on(space& s, uint32_t linear) {
    if ((linear & 0xFFF) || !starts_reservation(s, linear >> 12)) return 0;
    free_reservation(s, linear >> 12);
    return 1;
}

// The space of the installed machine when a service may go straight to its
// work: no service switch armed (so none would count this call), and the
// space already built.  Otherwise null, and the service takes the full way
// in, which looks at its switch and builds the space as it always has; the
// answers are the same either way.
inline space* settled_space() {
    space* s = current;
    if (service_watch || !s || s->machine != sim::installed_machine) [[unlikely]]
        return nullptr;
    return s;
}

[[gnu::noinline]] uint32_t page_reserve_full(uint32_t page, uint32_t npages) {
    space& s = state();
    if (service_fails(Service::PageReserve) || s.faults->alloc_should_fail(sim::ALLOC_LINEAR))
        return 0xFFFFFFFF;
    return reserve_on(s, page, npages);
}

[[gnu::noinline]] uint32_t page_commit_phys_full(uint32_t page, uint32_t npages,
                                                 uint32_t physpage, uint32_t flags) {
    space& s = state();
    if (service_fails(Service::PageCommitPhys) || s.faults->alloc_should_fail(sim::ALLOC_PHYS_PAGES))
        return 0;
    return commit_on(s, page, npages, physpage, flags);
}

[[gnu::noinline]] uint32_t lin_page_lock_full(uint32_t page, uint32_t npages) {
    if (service_fails(Service::LinPageLock)) return 0;
    return lock_on(state(), page, npages);
}

[[gnu::noinline]] uint32_t lin_page_unlock_full(uint32_t page, uint32_t npages) {
    if (service_fails(Service::LinPageUnLock)) return 0;
    return unlock_on(state(), page, npages);
}

[[gnu::noinline]] uint32_t page_free_full(uint32_t linear) {
    if (service_fails(Service::PageFree)) return 0;
    return free_on(state(), linear);
}

}  // namespace

// Each window of the Windows program is one reservation, commit and lock
// and one unlock and free: these take the short way in while nothing is
// switched to fail (an allocation switch counts its calls too).
uint32_t page_reserve(uint32_t page, uint32_t npages, uint32_t /*flags*/) {
    space* s = settled_space();
    if (!s || s->faults->fail_alloc_nth[sim::ALLOC_LINEAR]) [[unlikely]]
        return page_reserve_full(page, npages);
    return reserve_on(*s, page, npages);
}

uint32_t page_commit_phys(uint32_t page, uint32_t npages, uint32_t physpage, uint32_t flags) {
    space* s = settled_space();
    if (!s || s->faults->fail_alloc_nth[sim::ALLOC_PHYS_PAGES]) [[unlikely]]
        return page_commit_phys_full(page, npages, physpage, flags);
    return commit_on(*s, page, npages, physpage, flags);
}

uint32_t lin_page_lock(uint32_t page, uint32_t npages, uint32_t /*flags*/) {
    space* s = settled_space();
    if (!s) [[unlikely]]
        return lin_page_lock_full(page, npages);
    return lock_on(*s, page, npages);
}

uint32_t lin_page_unlock(uint32_t page, uint32_t npages, uint32_t /*flags*/) {
    space* s = settled_space();
    if (!s) [[unlikely]]
        return lin_page_unlock_full(page, npages);
    return unlock_on(*s, page, npages);
}

uint32_t page_free(uint32_t linear, uint32_t /*flags*/) {
    space* s = settled_space();
    if (!s) [[unlikely]]
        return page_free_full(linear);
    return free_on(*s, linear);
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
    detail::forget_reservations(s);
    detail::forget_program_blocks();
    detail::reset_service_faults();
}
#endif

}  // namespace vmm
