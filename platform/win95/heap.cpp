// The process heap.  Each block is physically contiguous program memory
// mapped into the program's linear space by the VMM, so the driver can
// translate its pointer and DMA into it lands in it.  Physical memory taken
// for a block is never given back to the machine: a freed block's memory is
// kept and mapped again for a later block that fits, so that a command that
// allocates and frees on every run (the search list) does not use up RAM.
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/sim/sim.h"
#include "platform/vmm/vmm.h"
#include "platform/win95/win95.h"
#include "platform/win95/internal.h"
#include "platform/win95/win95_test.h"

namespace {

struct block {
    uint32_t phys;
    uint32_t len;  // what was taken from the machine
    void* host;    // while in use, else null
};

std::mutex lock;
sim::Machine* heap_machine = nullptr;
std::vector<block> blocks;

// The VMM's space belongs to the machine: a new machine starts an empty heap.
void follow_machine() {
    sim::Machine& m = sim::machine();
    if (heap_machine == &m) return;
    heap_machine = &m;
    blocks.clear();
}

int heap_token;

}  // namespace

HANDLE GetProcessHeap() { return &heap_token; }

LPVOID HeapAlloc(HANDLE hHeap, DWORD, size_t dwBytes) {
    std::lock_guard<std::mutex> g(lock);
    if (hHeap != &heap_token || dwBytes > 0x10000000) return nullptr;
    follow_machine();
    if (sim::alloc_should_fail(sim::ALLOC_HEAP) || w95::fails("noheap")) return nullptr;
    const uint32_t len = dwBytes ? uint32_t(dwBytes) : 1;
    sim::Machine& m = sim::machine();
    // The smallest free block that fits.
    block* best = nullptr;
    for (block& b : blocks)
        if (!b.host && b.len >= len && (!best || b.len < best->len)) best = &b;
    if (best) {
        if (vmm::map_program_memory(best->phys, best->len) == 0) return nullptr;
        best->host = m.ram_host(best->phys);
        return best->host;
    }
    uint32_t linear = 0;
    void* p = vmm::alloc_program_memory(len, &linear);
    if (!p) return nullptr;
    uint32_t phys = m.host_to_phys(p);
    if (phys == 0xFFFFFFFF) {
        vmm::free_program_memory(p);
        return nullptr;
    }
    blocks.push_back(block{phys, len, p});
    return p;
}

BOOL HeapFree(HANDLE hHeap, DWORD, LPVOID lpMem) {
    std::lock_guard<std::mutex> g(lock);
    if (hHeap != &heap_token || !lpMem) return FALSE;
    follow_machine();
    for (block& b : blocks) {
        if (b.host != lpMem) continue;
        vmm::free_program_memory(lpMem);
        b.host = nullptr;
        return TRUE;
    }
    return FALSE;
}

namespace w95 {

#if KAVRIN_TEST_HOOKS
// Tests: forget the blocks (reset_for_test).
void heap_reset() {
    std::lock_guard<std::mutex> g(lock);
    heap_machine = nullptr;
    blocks.clear();
}
#endif

}  // namespace w95

uint32_t w32_linear_address(const void* p) { return vmm::linear_of(p); }
