// What the pieces of the VMM stand-in share.
#pragma once

#include <cstdint>
#include <mutex>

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
