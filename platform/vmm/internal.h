// What the pieces of the VMM stand-in share.
#pragma once

#include <cstdint>
#include <mutex>

#include "platform/sim/sim.h"

#include "platform/vmm/vmm.h"

namespace vmm::detail {

// One lock over the address space and the switches: the console's control
// thread of the Win32 stand-in may run beside the program's thread.
std::recursive_mutex& lock();

// Counts one call of the service; true when this call must fail.  While
// no switch is armed (and KAVRIN_VMM_FAIL has been read) that is the one
// predictable branch on service_watch.
extern bool service_watch;
bool armed_service_fails(Service s);
inline bool service_fails(Service s) { return service_watch && armed_service_fails(s); }
// Test builds only (KAVRIN_TEST_HOOKS): for vmm::reset.
void reset_service_faults();

// The service entry points of the table.
uint32_t page_reserve(uint32_t page, uint32_t npages, uint32_t flags);
uint32_t page_commit_phys(uint32_t page, uint32_t npages, uint32_t physpage, uint32_t flags);
uint32_t lin_page_lock(uint32_t page, uint32_t npages, uint32_t flags);
uint32_t lin_page_unlock(uint32_t page, uint32_t npages, uint32_t flags);
uint32_t page_free(uint32_t linear, uint32_t flags);
uint32_t copy_page_table(uint32_t page, uint32_t npages, uint32_t* ptes, uint32_t flags);
void debug_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
uint32_t configmg_call_enumerator_function(uint32_t devnode, uint32_t function, uint32_t refdata,
                                           void* buffer, uint32_t size, uint32_t flags);

constexpr uint32_t PAGE_SIZE = 0x1000;
constexpr uint32_t PAGES = 0x100000;  // pages of the 4 GiB linear and physical spaces

}  // namespace vmm::detail

namespace vmm::detail {

// What the address space keeps of one linear page: its page-table entry,
// its lock count, its reservation's first page + 1 (0: not reserved) and, at
// the first page of a reservation, the reservation's length in pages.  The
// four words of a page sit together, so a service touches one line per page.
struct page_entry {
    uint32_t pte;
    uint32_t locks;
    uint32_t owner;
    uint32_t length;
};

// The entries of all 2^20 pages form one array of anonymous memory, which
// the system gives zeroed and only as it is touched, so the pages that are
// never reserved cost nothing and no lookup needs a table of tables.
struct space {
    sim::Machine* machine = nullptr;
    sim::Faults* faults = nullptr;  // machine->faults(), looked up once
    page_entry* pages = nullptr;    // PAGES entries
    uint32_t low = PAGES, high = 0;  // the pages ever reserved lie in [low, high)
    // For each arena (private, shared, system): the first place a search
    // for free pages need look at, every place before it being taken even
    // for one page, and the end of the arena's reserved pages, past which
    // all its pages are free.  Set by address_space.cpp.
    uint32_t search_from[3] = {}, reserved_end[3] = {};
};

// The address space of the installed machine; a new machine starts with an
// empty one (fresh_state, from state_of_installed, which builds the machine
// if none is yet).  Inline, because every load and store of the
// Win32 program looks up its page.
extern space* current;
[[gnu::cold, gnu::noinline]] space& fresh_state(sim::Machine* m);
[[gnu::cold, gnu::noinline]] space& state_of_installed();
inline space& state() {
    if (current && current->machine == sim::installed_machine) [[likely]]
        return *current;
    return state_of_installed();
}

// page is a 20-bit page number (a linear address shifted by 12).
inline uint32_t pte(const space& s, uint32_t page) { return s.pages[page].pte; }

// Maps [phys, phys + len) user and writable into the private arena: the
// linear address of phys, or 0.  unmap_pages frees the reservation that
// holds the page of linear.
uint32_t map_pages_user(uint32_t phys, uint32_t len);
bool unmap_pages(uint32_t linear);
// The page-table entry of a linear page (0 when never mapped).
uint32_t entry_of(uint32_t page);

}  // namespace vmm::detail

namespace vmm::detail {
// Forgets the program blocks (reset, after the page tables went).
void forget_program_blocks();
}  // namespace vmm::detail
