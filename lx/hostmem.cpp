// Program memory with a physical address: the host buffer and the search
// command's list.  Blocks are 64 KiB slots of one 2 MiB arena that is a huge
// page where the kernel gives one (an explicit huge page, else a transparent
// one asked for with madvise), locked so that it neither moves nor leaves
// RAM while a device may be reaching it.  A block's physical address comes
// from the page map and counts only when every page of the block is there,
// the pages are physically contiguous and the block lies below 4 GiB, which
// is all a 32-bit physical address can name.
//
// Where the registered boards sit behind an IOMMU, reached through VFIO, a
// block is instead mapped into their IOMMU domain at a bus address the
// program chooses (the arena's base plus the block's offset), and that bus
// address is the block's physical address: the kernel pins the pages while
// they are mapped, so the arena then needs neither a huge page nor a lock.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <linux/capability.h>

#include "hw/hw.h"
#include "lx/lx.h"
#include "lx/lx_table.h"
#include "lx/vfio.h"

namespace {

constexpr size_t ARENA_SIZE = 2u << 20;
constexpr size_t SLOT_SIZE = 0x10000;
constexpr int SLOTS = int(ARENA_SIZE / SLOT_SIZE);
constexpr uint64_t PAGE = 4096;
constexpr uint64_t PRESENT = uint64_t(1) << 63;
constexpr uint64_t FRAME_MASK = (uint64_t(1) << 55) - 1;

struct block {
    bool live;
    uint32_t size;
    uint32_t phys;  // NO_PHYS when it cannot be had
    bool in_domain; // mapped into the boards' IOMMU domain at phys
};

uint8_t* arena = nullptr;
bool arena_failed = false;
block blocks[SLOTS];
// The physical stretch that the live blocks with an address span, so that
// a window elsewhere (nearly every one) is told at once it is not theirs.
void update_span() {
    uint64_t lo = UINT64_MAX, hi = 0;
    for (const block& b : blocks) {
        if (!b.live || b.phys == NO_PHYS) continue;
        lo = std::min<uint64_t>(lo, b.phys);
        hi = std::max<uint64_t>(hi, uint64_t(b.phys) + b.size);
    }
    lx_hints_hostmem(lo, hi);
}

uint8_t* slot_start(int i) { return arena + size_t(i) * SLOT_SIZE; }

bool lock(void* m) {
    if (mlock(m, ARENA_SIZE) == 0) return true;
    lx_refuse(LX_REFUSE_HOSTMEM, "host buffer: locking memory", errno, CAP_IPC_LOCK,
              "over the locked-memory limit (ulimit -l)");
    return false;
}

uint8_t* make_arena() {
    if (lx_vfio_dma_domain()) {
        void* m = mmap(nullptr, ARENA_SIZE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        return m == MAP_FAILED ? nullptr : static_cast<uint8_t*>(m);
    }
    void* m = mmap(nullptr, ARENA_SIZE, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_HUGETLB, -1, 0);
    if (m != MAP_FAILED) {
        if (lock(m)) return static_cast<uint8_t*>(m);
        munmap(m, ARENA_SIZE);
        return nullptr;
    }
    // No huge page reserved: take an aligned 2 MiB stretch and ask for a
    // transparent huge page; locking it faults it in.
    void* big = mmap(nullptr, 2 * ARENA_SIZE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (big == MAP_FAILED) return nullptr;
    auto base = reinterpret_cast<uintptr_t>(big);
    uintptr_t aligned = (base + ARENA_SIZE - 1) & ~uintptr_t(ARENA_SIZE - 1);
    if (aligned > base) munmap(big, aligned - base);
    uintptr_t tail = aligned + ARENA_SIZE, end = base + 2 * ARENA_SIZE;
    if (end > tail) munmap(reinterpret_cast<void*>(tail), end - tail);
    m = reinterpret_cast<void*>(aligned);
    madvise(m, ARENA_SIZE, MADV_HUGEPAGE);
    if (lock(m)) return static_cast<uint8_t*>(m);
    munmap(m, ARENA_SIZE);
    return nullptr;
}

// The physical address of [start, start + len), or NO_PHYS with the reason
// reported.
uint32_t translate(const uint8_t* start, size_t len) {
    const char* path = lx_pagemap_path();
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    char what[300];
    std::snprintf(what, sizeof what, "%s: physical address of program memory", path);
    if (fd < 0) {
        lx_refuse(LX_REFUSE_PAGEMAP, what, errno, CAP_SYS_ADMIN);
        return NO_PHYS;
    }
    const uint64_t va = reinterpret_cast<uintptr_t>(start);
    const uint64_t first = va / PAGE, last = (va + len - 1) / PAGE;
    uint64_t first_frame = 0;
    uint32_t result = NO_PHYS;
    for (uint64_t p = first; p <= last; ++p) {
        uint64_t e = 0;
        if (!lx_pagemap_entry(fd, p, &e) || (e & PRESENT) == 0) {
            lx_refuse(LX_REFUSE_PAGEMAP, what, 0, -1, "a page is not present");
            goto done;
        }
        const uint64_t frame = e & FRAME_MASK;
        if (frame == 0) {
            // The kernel shows frame 0 to a process it will not tell.
            lx_refuse(LX_REFUSE_PAGEMAP, what, EPERM, CAP_SYS_ADMIN, "page frames withheld");
            goto done;
        }
        if (p == first) {
            first_frame = frame;
        } else if (frame != first_frame + (p - first)) {
            lx_refuse(LX_REFUSE_HOSTMEM, "host buffer", 0, -1,
                      "not physically contiguous: no huge page to be had (vm.nr_hugepages, "
                      "transparent_hugepage)");
            goto done;
        }
    }
    {
        const uint64_t phys = first_frame * PAGE + va % PAGE;
        if (phys + len > (uint64_t(1) << 32)) {
            lx_refuse(LX_REFUSE_HOSTMEM, "host buffer", 0, -1,
                      "lies above 4 GiB, beyond a 32-bit physical address");
            goto done;
        }
        result = uint32_t(phys);
    }
done:
    close(fd);
    return result;
}

uint64_t mapped_len(uint32_t size) { return (uint64_t(size) + PAGE - 1) & ~(PAGE - 1); }

// The block's bus address in the boards' IOMMU domain, or NO_PHYS.
uint32_t map_into_domain(int i, uint32_t len) {
    const uint64_t base = lx_vfio_iova_base(ARENA_SIZE);
    if (base == NO_PHYS) return NO_PHYS;
    const uint64_t iova = base + uint64_t(i) * SLOT_SIZE;
    return lx_vfio_dma_map(slot_start(i), mapped_len(len), iova) ? uint32_t(iova) : NO_PHYS;
}

int block_of(const void* ptr) {
    if (arena == nullptr) return -1;
    const auto p = reinterpret_cast<uintptr_t>(ptr), a = reinterpret_cast<uintptr_t>(arena);
    if (p < a || p >= a + ARENA_SIZE) return -1;
    int i = int((p - a) / SLOT_SIZE);
    if (!blocks[i].live || p - a - size_t(i) * SLOT_SIZE >= blocks[i].size) return -1;
    return i;
}

}  // namespace

bool lx_pagemap_entry(int fd, uint64_t vpage, uint64_t* entry) {
    uint8_t b[8];
    if (pread(fd, b, sizeof b, off_t(vpage * 8)) != ssize_t(sizeof b)) return false;
    uint64_t e = 0;
    for (int k = 7; k >= 0; --k) e = e << 8 | b[k];
    *entry = e;
    return true;
}

// At most 64 KiB a block, as in the DOS build, where a larger request would
// come back short.
void* lx_alloc_mem(uint32_t size) {
    if (size > SLOT_SIZE) return nullptr;
    if (arena == nullptr && !arena_failed) {
        arena = make_arena();
        arena_failed = arena == nullptr;
    }
    if (arena == nullptr) return nullptr;
    for (int i = 0; i < SLOTS; ++i) {
        if (blocks[i].live) continue;
        const uint32_t len = size == 0 ? 1 : size;
        const bool domain = lx_vfio_dma_domain();
        const uint32_t phys = domain ? map_into_domain(i, len) : translate(slot_start(i), len);
        blocks[i] = block{true, len, phys, domain && phys != NO_PHYS};
        update_span();
        return slot_start(i);
    }
    return nullptr;
}

uint16_t lx_free_mem(void* ptr) {
    int i = block_of(ptr);
    if (i < 0 || slot_start(i) != ptr) return 0;
    if (blocks[i].in_domain) lx_vfio_dma_unmap(blocks[i].phys, mapped_len(blocks[i].size));
    blocks[i] = block{};
    update_span();
    return 1;
}

uint32_t lx_program_phys(const void* ptr) {
    int i = block_of(ptr);
    if (i < 0 || blocks[i].phys == NO_PHYS) return NO_PHYS;
    return blocks[i].phys + uint32_t(static_cast<const uint8_t*>(ptr) - slot_start(i));
}

// Blocks made before the first board was reached through VFIO (the host
// buffer, when a later regdevs takes that board) are not in the domain.
// One with a physical address is mapped there at that same address, so
// that every address already shown (hbuf) stays right for the boards of
// both kinds; one without cannot be given an address now.
void lx_hostmem_enter_domain() {
    if (!lx_vfio_dma_domain()) return;
    for (int i = 0; i < SLOTS; ++i) {
        block& b = blocks[i];
        if (!b.live || b.in_domain) continue;
        if (b.phys == NO_PHYS)
            lx_refuse(LX_REFUSE_HOSTMEM, "host buffer", 0, -1,
                      "it was set up before a board was reached through VFIO and has no address "
                      "in the boards' IOMMU domain: their DMA cannot reach it; start kavrinlx again");
        else
            b.in_domain = lx_vfio_dma_map(slot_start(i), mapped_len(b.size), b.phys);
    }
}

// A window onto program memory is served from the program's own mapping:
// the same bytes, and a kernel with a strict /dev/mem would refuse them.
lx_route_answer lx_hostmem_route(uint64_t phys, uint64_t len, lx_mapping* out) {
    if (!lx_hostmem_may_hold(phys, len)) return LX_ROUTE_PASS;
    for (int i = 0; i < SLOTS; ++i) {
        const block& b = blocks[i];
        if (!b.live || b.phys == NO_PHYS) continue;
        if (phys >= b.phys && phys + len <= uint64_t(b.phys) + b.size) {
            *out = lx_mapping{slot_start(i) + (phys - b.phys), phys, len};
            return LX_ROUTE_MAPPED;
        }
    }
    return LX_ROUTE_PASS;
}

#if KAVRIN_TEST_HOOKS
// Tests: back to the start (lx_reset_for_test).
void lx_hostmem_reset() {
    for (block& b : blocks) b = block{};
    update_span();
    arena_failed = false;
}
#endif
