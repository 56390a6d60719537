// The linear address space: reservations in three arenas, page tables onto
// the machine's physical pages, page locks, and the page services that a
// driver calls.  The page tables live in host memory, one 32-bit entry per
// page, a table of 1024 entries made when a page in its 4 MiB is first
// reserved.
#include <array>
#include <map>
#include <memory>

#include "platform/sim/sim.h"
#include "platform/vmm/internal.h"

namespace vmm {
namespace detail {
namespace {

struct reservation {
    uint32_t npages;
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

struct space {
    sim::Machine* machine = nullptr;
    std::array<std::unique_ptr<uint32_t[]>, 1024> tables;
    std::map<uint32_t, reservation> reservations;  // by first page
    std::map<uint32_t, uint32_t> locks;            // page -> lock count
};

space* current = nullptr;

// The state of the installed machine; a new machine starts empty.
space& state() {
    sim::Machine* m = &sim::machine();
    if (!current || current->machine != m) {
        delete current;
        current = new space;  // kept to process end: exit-time code may still map
        current->machine = m;
    }
    return *current;
}

uint32_t pte(const space& s, uint32_t page) {
    const auto& t = s.tables[page >> 10];
    return t ? t[page & 0x3FF] : 0;
}

void set_pte(space& s, uint32_t page, uint32_t entry) {
    auto& t = s.tables[page >> 10];
    if (!t) {
        if (entry == 0) return;
        t = std::make_unique<uint32_t[]>(1024);
    }
    t[page & 0x3FF] = entry;
}

bool range_ok(uint32_t page, uint32_t npages) {
    return npages != 0 && page < PAGES && npages <= PAGES - page;
}

// The reservation that holds every page of [page, page + npages), or end().
std::map<uint32_t, reservation>::iterator holder(space& s, uint32_t page, uint32_t npages) {
    auto it = s.reservations.upper_bound(page);
    if (it == s.reservations.begin()) return s.reservations.end();
    --it;
    uint64_t end = uint64_t(it->first) + it->second.npages;
    if (uint64_t(page) + npages > end) return s.reservations.end();
    return it;
}

uint32_t reserve_in(space& s, const arena& a, uint32_t npages) {
    uint32_t candidate = a.first_page;
    for (const auto& [first, r] : s.reservations) {
        uint32_t after = first + r.npages + 1;  // past its guard page
        if (after <= candidate) continue;
        if (first >= a.end_page) break;
        if (first >= candidate && first - candidate >= uint64_t(npages) + 1) break;
        candidate = after;
    }
    if (candidate >= a.end_page || a.end_page - candidate < npages) return 0xFFFFFFFF;
    s.reservations[candidate] = reservation{npages};
    return candidate;
}

void free_reservation(space& s, std::map<uint32_t, reservation>::iterator it) {
    for (uint32_t p = it->first; p < it->first + it->second.npages; ++p) {
        set_pte(s, p, 0);
        s.locks.erase(p);
    }
    s.reservations.erase(it);
}

}  // namespace

std::recursive_mutex& lock() {
    static std::recursive_mutex m;
    return m;
}

uint32_t page_reserve(uint32_t page, uint32_t npages, uint32_t /*flags*/) {
    std::lock_guard<std::recursive_mutex> g(lock());
    if (service_fails(Service::PageReserve) || sim::alloc_should_fail(sim::ALLOC_LINEAR))
        return 0xFFFFFFFF;
    const arena* a = page == PR_SYSTEM    ? &SYSTEM_ARENA
                     : page == PR_SHARED  ? &SHARED_ARENA
                     : page == PR_PRIVATE ? &PRIVATE_ARENA
                                          : nullptr;
    if (!a || npages == 0 || npages >= PAGES) return 0xFFFFFFFF;
    uint32_t first = reserve_in(state(), *a, npages);
    return first == 0xFFFFFFFF ? first : first << 12;
}

uint32_t page_commit_phys(uint32_t page, uint32_t npages, uint32_t physpage, uint32_t flags) {
    std::lock_guard<std::recursive_mutex> g(lock());
    if (service_fails(Service::PageCommitPhys) || sim::alloc_should_fail(sim::ALLOC_PHYS_PAGES))
        return 0;
    space& s = state();
    if (!range_ok(page, npages) || holder(s, page, npages) == s.reservations.end()) return 0;
    bool incr = (flags & PC_INCR) != 0;
    if (incr ? !range_ok(physpage, npages) : physpage >= PAGES) return 0;
    for (uint32_t i = 0; i < npages; ++i)
        if (pte(s, page + i) & PTE_PRESENT) return 0;
    uint32_t bits = PTE_PRESENT | (flags & PC_USER ? PTE_USER : 0) |
                    (flags & PC_WRITEABLE ? PTE_WRITE : 0);
    for (uint32_t i = 0; i < npages; ++i)
        set_pte(s, page + i, (physpage + (incr ? i : 0)) << 12 | bits);
    return 1;
}

uint32_t lin_page_lock(uint32_t page, uint32_t npages, uint32_t /*flags*/) {
    std::lock_guard<std::recursive_mutex> g(lock());
    if (service_fails(Service::LinPageLock)) return 0;
    space& s = state();
    if (!range_ok(page, npages)) return 0;
    for (uint32_t i = 0; i < npages; ++i)
        if (!(pte(s, page + i) & PTE_PRESENT)) return 0;
    for (uint32_t i = 0; i < npages; ++i) ++s.locks[page + i];
    return 1;
}

uint32_t lin_page_unlock(uint32_t page, uint32_t npages, uint32_t /*flags*/) {
    std::lock_guard<std::recursive_mutex> g(lock());
    if (service_fails(Service::LinPageUnLock)) return 0;
    space& s = state();
    if (!range_ok(page, npages)) return 0;
    for (uint32_t i = 0; i < npages; ++i)
        if (!s.locks.count(page + i)) return 0;
    for (uint32_t i = 0; i < npages; ++i)
        if (--s.locks[page + i] == 0) s.locks.erase(page + i);
    return 1;
}

uint32_t page_free(uint32_t linear, uint32_t /*flags*/) {
    std::lock_guard<std::recursive_mutex> g(lock());
    if (service_fails(Service::PageFree)) return 0;
    space& s = state();
    if (linear & 0xFFF) return 0;
    auto it = s.reservations.find(linear >> 12);
    if (it == s.reservations.end()) return 0;
    free_reservation(s, it);
    return 1;
}

uint32_t copy_page_table(uint32_t page, uint32_t npages, uint32_t* ptes, uint32_t /*flags*/) {
    std::lock_guard<std::recursive_mutex> g(lock());
    if (service_fails(Service::CopyPageTable)) return 0;
    if (!ptes || !range_ok(page, npages)) return 0;
    space& s = state();
    for (uint32_t i = 0; i < npages; ++i) ptes[i] = pte(s, page + i);
    return 1;
}

// For the program memory and the processor of the Win32 stand-in.
uint32_t map_pages_user(uint32_t phys, uint32_t len) {
    std::lock_guard<std::recursive_mutex> g(lock());
    if (len == 0) return 0;
    uint64_t end = uint64_t(phys) + len;
    uint32_t npages = uint32_t(((end + 0xFFF) >> 12) - (phys >> 12));
    space& s = state();
    uint32_t first = reserve_in(s, PRIVATE_ARENA, npages);
    if (first == 0xFFFFFFFF) return 0;
    for (uint32_t i = 0; i < npages; ++i)
        set_pte(s, first + i, ((phys >> 12) + i) << 12 | PTE_PRESENT | PTE_USER | PTE_WRITE);
    return first << 12 | (phys & 0xFFF);
}

bool unmap_pages(uint32_t linear) {
    std::lock_guard<std::recursive_mutex> g(lock());
    space& s = state();
    auto it = s.reservations.find(linear >> 12);
    if (it == s.reservations.end()) return false;
    free_reservation(s, it);
    return true;
}

uint32_t entry_of(uint32_t page) {
    std::lock_guard<std::recursive_mutex> g(lock());
    return pte(state(), page);
}

}  // namespace detail

Usage usage() {
    std::lock_guard<std::recursive_mutex> g(detail::lock());
    detail::space& s = detail::state();
    Usage u{};
    for (const auto& [first, r] : s.reservations) {
        ++u.reservations;
        u.reserved_pages += r.npages;
        for (uint32_t i = 0; i < r.npages; ++i)
            if (detail::pte(s, first + i) & PTE_PRESENT) ++u.committed_pages;
    }
    u.locked_pages = uint32_t(s.locks.size());
    return u;
}

void reset() {
    std::lock_guard<std::recursive_mutex> g(detail::lock());
    detail::space& s = detail::state();
    for (auto& t : s.tables) t.reset();
    s.reservations.clear();
    s.locks.clear();
    detail::forget_program_blocks();
    detail::reset_service_faults();
}

}  // namespace vmm
