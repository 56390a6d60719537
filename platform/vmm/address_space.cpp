// The linear address space: reservations in three arenas, page tables onto
// the machine's physical pages, page locks, and the page services that a
// driver calls.  The page tables live in host memory, one 32-bit entry and
// one lock count per page, a table of 1024 pages made when a page in its
// 4 MiB is first committed.
//
// Every window of the Windows program is one reservation, commit and lock
// and one unlock and free, so these are kept cheap: the reservations are a
// short sorted array (only the live windows and heap blocks are in it), the
// locks are counts beside the page-table entries, and nothing here takes a
// lock.  The address space is used only from the program's thread: drivers
// are called under the Win32 stand-in's device lock, and the console's
// control thread never maps or touches memory.
#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "platform/sim/sim.h"
#include "platform/vmm/internal.h"

namespace vmm {
namespace detail {
namespace {

struct reservation {
    uint32_t first, npages;
};

struct arena {
    uint32_t first_page, end_page;  // [first, end)
};

// The private arena holds the program's heap, the system arena the driver's
// windows.  A free page is kept between reservations, so that a run past the
// end of one faults instead of landing in the next.
constexpr arena PRIVATE_ARENA{0x00400, 0x80000};
constexpr arena SHARED_ARENA{0x80000, 0xC0000};
constexpr arena SYSTEM_ARENA{0xC0000, 0xFFC00};

struct table {
    uint32_t pte[1024];
    uint32_t locks[1024];  // lock count of each page
};

struct space {
    sim::Machine* machine = nullptr;
    sim::Faults* faults = nullptr;  // machine->faults(), looked up once
    std::array<std::unique_ptr<table>, 1024> tables;
    std::vector<reservation> reservations;  // sorted by first page
};

space* current = nullptr;

// A new machine starts with an empty address space.
[[gnu::noinline, gnu::cold]] space& fresh_state(sim::Machine* m) {
    delete current;
    current = new space;  // kept to process end: exit-time code may still map
    current->machine = m;
    current->faults = &m->faults();
    current->reservations.reserve(16);
    return *current;
}

// The state of the installed machine.
inline space& state() {
    sim::Machine* m = &sim::machine();
    if (current && current->machine == m) [[likely]]
        return *current;
    return fresh_state(m);
}

uint32_t pte(const space& s, uint32_t page) {
    const auto& t = s.tables[page >> 10];
    return t ? t->pte[page & 0x3FF] : 0;
}

uint32_t lock_count(const space& s, uint32_t page) {
    const auto& t = s.tables[page >> 10];
    return t ? t->locks[page & 0x3FF] : 0;
}

table& table_of(space& s, uint32_t page) {
    auto& t = s.tables[page >> 10];
    if (!t) t = std::make_unique<table>();  // value-initialised: all zero
    return *t;
}

bool range_ok(uint32_t page, uint32_t npages) {
    return npages != 0 && page < PAGES && npages <= PAGES - page;
}

// The reservation that holds every page of [page, page + npages), or null.
const reservation* holder(const space& s, uint32_t page, uint32_t npages) {
    auto it = std::upper_bound(s.reservations.begin(), s.reservations.end(), page,
                               [](uint32_t p, const reservation& r) { return p < r.first; });
    if (it == s.reservations.begin()) return nullptr;
    --it;
    if (uint64_t(page) + npages > uint64_t(it->first) + it->npages) return nullptr;
    return &*it;
}

// The reservation that begins at page, or end().
std::vector<reservation>::iterator starting_at(space& s, uint32_t page) {
    auto it = std::lower_bound(s.reservations.begin(), s.reservations.end(), page,
                               [](const reservation& r, uint32_t p) { return r.first < p; });
    return it != s.reservations.end() && it->first == page ? it : s.reservations.end();
}

// First fit, leaving a guard page after every reservation.
uint32_t reserve_in(space& s, const arena& a, uint32_t npages) {
    uint32_t candidate = a.first_page;
    auto at = s.reservations.begin();
    for (; at != s.reservations.end(); ++at) {
        uint32_t after = at->first + at->npages + 1;  // past its guard page
        if (after <= candidate) continue;
        if (at->first >= a.end_page) break;
        if (at->first >= candidate && at->first - candidate >= uint64_t(npages) + 1) break;
        candidate = after;
    }
    if (candidate >= a.end_page || a.end_page - candidate < npages) return 0xFFFFFFFF;
    s.reservations.insert(at, reservation{candidate, npages});
    return candidate;
}

void free_reservation(space& s, std::vector<reservation>::iterator it) {
    for (uint32_t p = it->first; p < it->first + it->npages; ++p) {
        auto& t = s.tables[p >> 10];
        if (!t) continue;
        t->pte[p & 0x3FF] = 0;
        t->locks[p & 0x3FF] = 0;
    }
    s.reservations.erase(it);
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
    if (!range_ok(page, npages) || !holder(s, page, npages)) return 0;
    bool incr = (flags & PC_INCR) != 0;
    if (incr ? !range_ok(physpage, npages) : physpage >= PAGES) return 0;
    for (uint32_t i = 0; i < npages; ++i)
        if (pte(s, page + i) & PTE_PRESENT) return 0;
    uint32_t bits = PTE_PRESENT | (flags & PC_USER ? PTE_USER : 0) |
                    (flags & PC_WRITEABLE ? PTE_WRITE : 0);
    for (uint32_t i = 0; i < npages; ++i)
        table_of(s, page + i).pte[(page + i) & 0x3FF] = (physpage + (incr ? i : 0)) << 12 | bits;
    return 1;
}

uint32_t lin_page_lock(uint32_t page, uint32_t npages, uint32_t /*flags*/) {
    if (service_fails(Service::LinPageLock)) return 0;
    space& s = state();
    if (!range_ok(page, npages)) return 0;
    for (uint32_t i = 0; i < npages; ++i)
        if (!(pte(s, page + i) & PTE_PRESENT)) return 0;
    // Present pages have their table.
    for (uint32_t i = 0; i < npages; ++i) ++s.tables[(page + i) >> 10]->locks[(page + i) & 0x3FF];
    return 1;
}

uint32_t lin_page_unlock(uint32_t page, uint32_t npages, uint32_t /*flags*/) {
    if (service_fails(Service::LinPageUnLock)) return 0;
    space& s = state();
    if (!range_ok(page, npages)) return 0;
    for (uint32_t i = 0; i < npages; ++i)
        if (!lock_count(s, page + i)) return 0;
    for (uint32_t i = 0; i < npages; ++i) --s.tables[(page + i) >> 10]->locks[(page + i) & 0x3FF];
    return 1;
}

uint32_t page_free(uint32_t linear, uint32_t /*flags*/) {
    if (service_fails(Service::PageFree)) return 0;
    space& s = state();
    if (linear & 0xFFF) return 0;
    auto it = starting_at(s, linear >> 12);
    if (it == s.reservations.end()) return 0;
    free_reservation(s, it);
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
    for (uint32_t i = 0; i < npages; ++i)
        table_of(s, first + i).pte[(first + i) & 0x3FF] =
            ((phys >> 12) + i) << 12 | PTE_PRESENT | PTE_USER | PTE_WRITE;
    return first << 12 | (phys & 0xFFF);
}

bool unmap_pages(uint32_t linear) {
    space& s = state();
    auto it = starting_at(s, linear >> 12);
    if (it == s.reservations.end()) return false;
    free_reservation(s, it);
    return true;
}

uint32_t entry_of(uint32_t page) { return pte(state(), page); }

}  // namespace detail

Usage usage() {
    detail::space& s = detail::state();
    Usage u{};
    for (const detail::reservation& r : s.reservations) {
        ++u.reservations;
        u.reserved_pages += r.npages;
        for (uint32_t i = 0; i < r.npages; ++i) {
            if (detail::pte(s, r.first + i) & PTE_PRESENT) ++u.committed_pages;
            if (detail::lock_count(s, r.first + i)) ++u.locked_pages;  // only reserved pages lock
        }
    }
    return u;
}

void reset() {
    detail::space& s = detail::state();
    for (auto& t : s.tables) t.reset();
    s.reservations.clear();
    detail::forget_program_blocks();
    detail::reset_service_faults();
}

}  // namespace vmm
