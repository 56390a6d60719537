// Host memory in the boards' IOMMU domain.  With a Type 1 IOMMU the
// program chooses the bus address at which its memory appears to the boards
// of the container; that address is what the monitor calls the memory's
// physical (PCI) address.  The kernel pins the pages while they are mapped,
// so they need be neither locked by the program nor physically contiguous.
#include <linux/vfio.h>

#include <cerrno>
#include <cstring>

#include "lx/lx.h"
#include "lx/vfio.h"

namespace {

// From 16 MiB up: below lies what old ISA masters reach, which the kernel
// keeps identity-mapped for some groups; and a master that reaches only 28
// address bits still reaches the first stretches above it.
constexpr uint64_t IOVA_FLOOR = uint64_t(16) << 20;
constexpr uint64_t FOUR_GIB = uint64_t(1) << 32;

bool base_known = false;
uint64_t base = NO_PHYS;

// The lowest address from the floor, aligned to len, with [a, a + len)
// inside one of the ranges and below 4 GiB.
uint64_t lowest_fit(const vfio_iova_range* ranges, uint32_t count, uint64_t len) {
    uint64_t best = NO_PHYS;
    for (uint32_t i = 0; i < count; ++i) {
        uint64_t start = ranges[i].start < IOVA_FLOOR ? IOVA_FLOOR : ranges[i].start;
        uint64_t a = (start + len - 1) & ~(len - 1);
        uint64_t end = ranges[i].end < FOUR_GIB - 1 ? ranges[i].end : FOUR_GIB - 1;  // inclusive
        if (a < start || a > end || end - a < len - 1) continue;
        if (best == NO_PHYS || a < best) best = a;
    }
    return best;
}

// The ranges the domain accepts, from the IOMMU's capability; a kernel that
// does not list them accepts the floor.
uint64_t choose(uint64_t len) {
    alignas(8) uint8_t buf[4096];
    std::memset(buf, 0, sizeof buf);
    auto* info = reinterpret_cast<vfio_iommu_type1_info*>(buf);
    info->argsz = sizeof buf;
    if (lx_vfio_sys()->ioctl(lx_vfio_container_fd(), VFIO_IOMMU_GET_INFO, reinterpret_cast<unsigned long>(info)) != 0 ||
        !(info->flags & VFIO_IOMMU_INFO_CAPS) || info->argsz > sizeof buf)
        return IOVA_FLOOR;
    uint32_t at = info->cap_offset;
    while (at != 0 && at + sizeof(vfio_info_cap_header) <= sizeof buf) {
        const auto* h = reinterpret_cast<const vfio_info_cap_header*>(buf + at);
        if (h->id == VFIO_IOMMU_TYPE1_INFO_CAP_IOVA_RANGE) {
            const auto* c = reinterpret_cast<const vfio_iommu_type1_info_cap_iova_range*>(h);
            uint32_t room = uint32_t((sizeof buf - at - sizeof *c) / sizeof c->iova_ranges[0]);
            return lowest_fit(c->iova_ranges, c->nr_iovas < room ? c->nr_iovas : room, len);
        }
        if (h->next <= at) break;
        at = h->next;
    }
    return IOVA_FLOOR;
}

}  // namespace

bool lx_vfio_dma_domain() {
    const int type = lx_vfio_iommu_type();
    return type == VFIO_TYPE1_IOMMU || type == VFIO_TYPE1v2_IOMMU;
}

uint64_t lx_vfio_iova_base(uint64_t len) {
    if (!base_known) {
        base = lx_vfio_dma_domain() ? choose(len) : NO_PHYS;
        base_known = true;
        if (base == NO_PHYS)
            lx_refuse(LX_REFUSE_HOSTMEM, "host buffer", 0, -1,
                      "the boards' IOMMU domain has no room for it below 4 GiB");
    }
    return base;
}

bool lx_vfio_dma_map(const void* va, uint64_t len, uint64_t iova) {
    vfio_iommu_type1_dma_map map{};
    map.argsz = sizeof map;
    map.flags = VFIO_DMA_MAP_FLAG_READ | VFIO_DMA_MAP_FLAG_WRITE;
    map.vaddr = reinterpret_cast<uintptr_t>(va);
    map.iova = iova;
    map.size = len;
    if (lx_vfio_sys()->ioctl(lx_vfio_container_fd(), VFIO_IOMMU_MAP_DMA, reinterpret_cast<unsigned long>(&map)) == 0)
        return true;
    const int err = errno;
    // The kernel counts the pinned pages against the locked-memory limit.
    lx_refuse(LX_REFUSE_HOSTMEM, "host buffer: VFIO DMA mapping", err, -1,
              err == ENOMEM ? "over the locked-memory limit (ulimit -l)" : nullptr);
    return false;
}

void lx_vfio_dma_unmap(uint64_t iova, uint64_t len) {
    vfio_iommu_type1_dma_unmap unmap{};
    unmap.argsz = sizeof unmap;
    unmap.iova = iova;
    unmap.size = len;
    lx_vfio_sys()->ioctl(lx_vfio_container_fd(), VFIO_IOMMU_UNMAP_DMA, reinterpret_cast<unsigned long>(&unmap));
}

#if KAVRIN_TEST_HOOKS
// Tests: back to the start (lx_reset_for_test).
void lx_vfio_dma_reset() {
    base_known = false;
    base = NO_PHYS;
}
#endif
