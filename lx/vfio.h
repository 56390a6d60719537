// The VFIO route: registered functions bound to vfio-pci, reached through
// their group's device file as an ordinary user, with the host memory
// mapped into their IOMMU domain.  Only lx/ and its tests include this.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "hw/hw.h"

// The system calls of the route, so that tests put a fake VFIO beneath it.
// ioctl's argument is a pointer or a plain number, as each request takes.
struct lx_vfio_ops {
    int (*open)(const char* path, int flags);
    int (*ioctl)(int fd, unsigned long request, unsigned long arg);
    ssize_t (*pread)(int fd, void* buf, size_t len, off_t off);
    ssize_t (*pwrite)(int fd, const void* buf, size_t len, off_t off);
};
// Replaces the table (null: the system's own calls).
void lx_set_vfio_ops(const lx_vfio_ops* ops);
const lx_vfio_ops* lx_vfio_sys();

// Start-up and regdevs, for each registered site: a site bound to vfio-pci
// whose group can be had is attached to the one container; one that cannot
// costs one line.  A site already attached is left as it is.
void lx_vfio_attach(pci_site site);

// True when the site was taken: its accesses go through VFIO.
bool lx_vfio_reaches(pci_site site);

// Results of the lookups below.
enum lx_vfio_result { LX_VFIO_NOT_MINE, LX_VFIO_FAILED, LX_VFIO_DONE };

// One configuration access of `width` bytes at any offset of the site's
// configuration region.
lx_vfio_result lx_vfio_config_read(pci_site site, uint16_t reg, void* buf, int width);
lx_vfio_result lx_vfio_config_write(pci_site site, uint16_t reg, const void* buf, int width);

// Where the bytes of a window inside a memory BAR of a VFIO function are:
// mapped (addr) or, where the region cannot be mapped, through the device
// file at `off` by one pread or pwrite per access.
struct lx_vfio_span {
    volatile uint8_t* addr;
    int fd;
    uint64_t off;
};
// FAILED (reported) when the window starts inside such a BAR but does not
// end inside it.
lx_vfio_result lx_vfio_window(uint64_t phys, uint64_t len, lx_vfio_span* span);
// One access of the width through the device file at `off`: a value of
// 1, 2 or 4 bytes, read into or written from `value`.
bool lx_vfio_file_access(int fd, uint64_t off, uint32_t* value, int width, bool write);

// One port access inside an I/O BAR of a VFIO function.
lx_vfio_result lx_vfio_port(uint16_t port, int width, uint32_t* value, bool write);

// DMA.  True when host memory is to be mapped into an IOMMU domain, rather
// than given its physical address.
bool lx_vfio_dma_domain();
// The bus address at which `len` bytes of host memory are mapped: the
// lowest address from 16 MiB up, aligned to `len`, that the domain accepts,
// below 4 GiB; NO_PHYS when there is none.
uint64_t lx_vfio_iova_base(uint64_t len);
// Maps [va, va + len) at `iova` for the board's reads and writes; false,
// reported, when the kernel refuses.
bool lx_vfio_dma_map(const void* va, uint64_t len, uint64_t iova);
void lx_vfio_dma_unmap(uint64_t iova, uint64_t len);

// The container's file and its IOMMU type (0 while none is set), for the
// DMA file.
int lx_vfio_container_fd();
int lx_vfio_iommu_type();

// Tests: forget the bus address chosen for host memory (test builds only, lx.h).
void lx_vfio_dma_reset();
