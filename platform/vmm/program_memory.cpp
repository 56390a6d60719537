// Program memory with linear addresses: the blocks of the Win32 stand-in's
// heap, physically contiguous so that a translation of the block's first
// page covers what DMA into it reaches.
#include <vector>

#include "platform/sim/sim.h"
#include "platform/vmm/internal.h"

namespace vmm {
namespace {

struct block {
    sim::Machine* machine;
    uint32_t phys, len, linear;
};

std::vector<block>& blocks() {
    static auto* b = new std::vector<block>;  // used by exit-time code: never freed
    return *b;
}

// Blocks of a machine that is no longer installed are forgotten.
void drop_stale(sim::Machine* m) {
    auto& b = blocks();
    std::erase_if(b, [m](const block& x) { return x.machine != m; });
}

}  // namespace

uint32_t map_program_memory(uint32_t phys, uint32_t len) {
    std::lock_guard<std::recursive_mutex> g(detail::lock());
    sim::Machine& m = sim::machine();
    drop_stale(&m);
    if (len == 0 || uint64_t(phys) + len > m.ram_size()) return 0;
    uint32_t linear = detail::map_pages_user(phys, len);
    if (linear) blocks().push_back(block{&m, phys, len, linear});
    return linear;
}

void* alloc_program_memory(uint32_t len, uint32_t* linear) {
    std::lock_guard<std::recursive_mutex> g(detail::lock());
    if (len == 0) return nullptr;
    sim::Machine& m = sim::machine();
    uint32_t phys = m.reserve_program_memory(len);
    if (phys == 0xFFFFFFFF) return nullptr;
    uint32_t lin = map_program_memory(phys, len);
    if (!lin) return nullptr;
    if (linear) *linear = lin;
    return m.ram_host(phys);
}

bool free_program_memory(void* p) {
    std::lock_guard<std::recursive_mutex> g(detail::lock());
    sim::Machine& m = sim::machine();
    drop_stale(&m);
    if (!p) return false;
    uint32_t phys = m.host_to_phys(p);
    auto& b = blocks();
    for (auto it = b.begin(); it != b.end(); ++it)
        if (it->phys == phys) {
            detail::unmap_pages(it->linear);
            b.erase(it);
            return true;
        }
    return false;
}

uint32_t linear_of(const void* p) {
    std::lock_guard<std::recursive_mutex> g(detail::lock());
    sim::Machine& m = sim::machine();
    drop_stale(&m);
    if (!p) return 0;
    uint32_t phys = m.host_to_phys(p);
    if (phys == 0xFFFFFFFF) return 0;
    for (const block& x : blocks())
        if (phys >= x.phys && phys - x.phys < x.len) return x.linear + (phys - x.phys);
    return 0;
}

}  // namespace vmm

namespace vmm::detail {

void forget_program_blocks() {
    std::lock_guard<std::recursive_mutex> g(lock());
    blocks().clear();
}

}  // namespace vmm::detail
