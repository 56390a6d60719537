// Windows onto physical memory through /dev/mem, and the accesses through
// them.  A window is a slot of a small table (seg = slot + 1, so that no
// window is the null far_ptr) and an offset from the physical address it was
// asked for.  Making a mapping makes no bus cycle, so mappings outlive their
// windows and serve later windows that fall inside them: a dump maps once
// per 64 KiB instead of once per element.  Every pmiRead/pmiWrite is one
// load or store instruction of its width.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <linux/capability.h>

#include "hw/hw.h"
#include "lx/lx.h"
#include "lx/vfio.h"

namespace {

// Callers hold at most three windows at once; the rest is slack.
constexpr int MAX_WINDOWS = 8;

struct window {
    bool live;
    volatile uint8_t* base;  // byte 0 of the window: the asked physical address
    uint64_t span;           // bytes reachable from base
    uint32_t phys;
    int mapping;             // index into mappings; -1 when served from elsewhere
    int fd;                  // >= 0: no base; each access is one pread or pwrite
    uint64_t fd_off;         // of byte 0 in fd
};

window windows[MAX_WINDOWS];

// Mappings of /dev/mem, kept after their windows are gone.  More entries
// than windows, so that a new mapping always finds one without users.
constexpr int MAX_MAPPINGS = MAX_WINDOWS + 4;
// A new mapping covers the 64 KiB-aligned stretch around the window when
// the kernel allows it, so that neighbouring windows find it.
constexpr uint64_t CHUNK = 0x10000;

struct mapping {
    uint8_t* addr;   // null: entry unused
    uint64_t first;  // physical address of addr
    uint64_t len;
    int users;
    unsigned long last_use;
};

mapping mappings[MAX_MAPPINGS];
unsigned long use_clock = 0;

enum class devmem_state { unopened, open, refused };
devmem_state state = devmem_state::unopened;
int devmem_fd = -1;
// A regular file standing in for /dev/mem has an end; mapping past it would
// fault at the first access instead of reading open bus.
bool devmem_is_file = false;
uint64_t devmem_file_size = 0;

int devmem_err = 0;  // why the open was refused

// Said again by every command that needs the device: the refusal is kept,
// not retried, since nothing the program does can change it.
void refuse_devmem() {
    char what[300];
    std::snprintf(what, sizeof what, "%s: physical memory", lx_devmem_path());
    lx_refuse(LX_REFUSE_DEVMEM_OPEN, what, devmem_err, CAP_SYS_RAWIO,
              devmem_err == ENOENT ? "no such device: a kernel without CONFIG_DEVMEM?" : nullptr);
}

bool open_devmem() {
    if (state == devmem_state::open) return true;
    if (state == devmem_state::refused) {
        refuse_devmem();
        return false;
    }
    // O_SYNC makes the kernel map the range uncached.
    int fd = open(lx_devmem_path(), O_RDWR | O_SYNC | O_CLOEXEC);
    if (fd < 0) {
        devmem_err = errno;
        state = devmem_state::refused;
        refuse_devmem();
        return false;
    }
    struct stat st{};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        devmem_is_file = true;
        devmem_file_size = uint64_t(st.st_size);
    }
    devmem_fd = fd;
    state = devmem_state::open;
    return true;
}

window* find(far_ptr p) {
    if (p.seg == 0 || p.seg > uint32_t(MAX_WINDOWS)) return nullptr;
    window* w = &windows[p.seg - 1];
    return w->live ? w : nullptr;
}

// The byte at the far_ptr's offset when `width` bytes from there lie inside
// the window, else null: such an access is dropped rather than let reach
// memory the window does not cover.
volatile uint8_t* at(far_ptr p, unsigned width) {
    window* w = find(p);
    if (w == nullptr || w->base == nullptr || uint64_t(p.off) + width > w->span) return nullptr;
    return w->base + p.off;
}

// The same for a window reached through a file: one access of the width,
// or false when it lies outside the window or fails.
bool file_access(far_ptr p, uint32_t* value, int width, bool write) {
    window* w = find(p);
    if (w == nullptr || w->fd < 0 || uint64_t(p.off) + unsigned(width) > w->span) return false;
    return lx_vfio_file_access(w->fd, w->fd_off + p.off, value, width, write);
}

template <typename T>
T file_read(far_ptr p, T ones) {
    uint32_t v = 0;
    return file_access(p, &v, int(sizeof(T)), false) ? T(v) : ones;
}

void file_write(far_ptr p, uint32_t v, int width) { file_access(p, &v, width, true); }

// One instruction each, the address in a register: the compiler can neither
// split, merge nor drop the access, and an unaligned address is the
// processor's business, as it would be for the device.
inline uint8_t load8(volatile uint8_t* a) {
    uint8_t v;
    asm volatile("movb (%1), %0" : "=q"(v) : "r"(a) : "memory");
    return v;
}
inline uint16_t load16(volatile uint8_t* a) {
    uint16_t v;
    asm volatile("movw (%1), %0" : "=r"(v) : "r"(a) : "memory");
    return v;
}
inline uint32_t load32(volatile uint8_t* a) {
    uint32_t v;
    asm volatile("movl (%1), %0" : "=r"(v) : "r"(a) : "memory");
    return v;
}
inline void store8(volatile uint8_t* a, uint8_t v) {
    asm volatile("movb %0, (%1)" : : "q"(v), "r"(a) : "memory");
}
inline void store16(volatile uint8_t* a, uint16_t v) {
    asm volatile("movw %0, (%1)" : : "r"(v), "r"(a) : "memory");
}
inline void store32(volatile uint8_t* a, uint32_t v) {
    asm volatile("movl %0, (%1)" : : "r"(v), "r"(a) : "memory");
}

// An entry whose mapping covers [first, first + len), or -1.
int find_mapping(uint64_t first, uint64_t len) {
    for (int i = 0; i < MAX_MAPPINGS; ++i) {
        const mapping& m = mappings[i];
        if (m.addr != nullptr && first >= m.first && first + len <= m.first + m.len) return i;
    }
    return -1;
}

// An entry to fill: an unused one, else the least recently used mapping
// without windows, which is undone.
int free_mapping() {
    int pick = -1;
    for (int i = 0; i < MAX_MAPPINGS; ++i) {
        const mapping& m = mappings[i];
        if (m.addr == nullptr) return i;
        if (m.users == 0 && (pick < 0 || m.last_use < mappings[pick].last_use)) pick = i;
    }
    if (pick >= 0) {
        munmap(mappings[pick].addr, mappings[pick].len);
        mappings[pick] = mapping{};
    }
    return pick;
}

uint8_t* map_devmem(uint64_t first, uint64_t len) {
    void* m = mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_SHARED, devmem_fd, off_t(first));
    return m == MAP_FAILED ? nullptr : static_cast<uint8_t*>(m);
}

// The entry of a mapping that covers [pAddr, pAddr + span), made when none
// does; -1 with errno set when the kernel refuses even the pages asked.
int map_range(uint32_t pAddr, uint64_t span) {
    const uint64_t page = uint64_t(sysconf(_SC_PAGESIZE));
    const uint64_t first = uint64_t(pAddr) & ~(page - 1);
    const uint64_t end = (uint64_t(pAddr) + span + page - 1) & ~(page - 1);
    int found = find_mapping(first, end - first);
    if (found >= 0) return found;
    int slot = free_mapping();
    if (slot < 0) {
        errno = ENOMEM;
        return -1;
    }
    // The wider stretch may take in RAM or a range a driver holds, which a
    // strict kernel refuses: then only the pages asked.
    uint64_t wide_first = first & ~(CHUNK - 1);
    uint64_t wide_end = (end + CHUNK - 1) & ~(CHUNK - 1);
    if (devmem_is_file && wide_end > devmem_file_size) wide_end = (devmem_file_size + page - 1) & ~(page - 1);
    uint8_t* m = nullptr;
    if (wide_end >= end && (wide_first != first || wide_end != end)) m = map_devmem(wide_first, wide_end - wide_first);
    if (m == nullptr) {
        wide_first = first;
        wide_end = end;
        m = map_devmem(first, end - first);
    }
    if (m == nullptr) return -1;
    mappings[slot] = mapping{m, wide_first, wide_end - wide_first, 0, 0};
    return slot;
}

// The text naming the window is made only when a window is refused: a dump
// asks for one window per element.
void refuse_window(uint32_t pAddr, int err, int cap, const char* why) {
    char what[300];
    std::snprintf(what, sizeof what, "%s: window at 0x%8.8x", lx_devmem_path(), unsigned(pAddr));
    lx_refuse(LX_REFUSE_DEVMEM_MAP, what, err, cap, why);
}

}  // namespace

// The window covers [pAddr, pAddr + count); a count of 0 still gives one
// byte, as in the DOS build.
far_ptr pmiMapPhysToProtPtr(uint32_t pAddr, uint32_t count) {
    const uint64_t span = count == 0 ? 1 : count;
    int slot = 0;
    while (slot < MAX_WINDOWS && windows[slot].live) ++slot;
    if (slot == MAX_WINDOWS) return null_far_ptr();
    window& w = windows[slot];

    if (volatile uint8_t* own = lx_hostmem_lookup(pAddr, span)) {
        w = window{true, own, span, pAddr, -1, -1, 0};
        return far_ptr{uint32_t(slot + 1), 0};
    }
    lx_vfio_span vs{};
    switch (lx_vfio_window(pAddr, span, &vs)) {
    case LX_VFIO_FAILED: return null_far_ptr();
    case LX_VFIO_DONE:
        w = window{true, vs.addr, span, pAddr, -1, vs.fd, vs.off};
        return far_ptr{uint32_t(slot + 1), 0};
    case LX_VFIO_NOT_MINE: break;
    }
    if (!open_devmem()) return null_far_ptr();

    if (devmem_is_file && uint64_t(pAddr) + span > devmem_file_size) {
        refuse_window(pAddr, ENXIO, -1, "beyond the end of the file standing in for it");
        return null_far_ptr();
    }
    int m = map_range(pAddr, span);
    if (m < 0) {
        refuse_window(pAddr, errno, CAP_SYS_RAWIO,
                      "the kernel keeps RAM and ranges a driver holds out of /dev/mem "
                      "(CONFIG_STRICT_DEVMEM, CONFIG_IO_STRICT_DEVMEM)");
        return null_far_ptr();
    }
    mapping& mp = mappings[m];
    ++mp.users;
    mp.last_use = ++use_clock;
    w = window{true, mp.addr + (pAddr - mp.first), span, pAddr, m, -1, 0};
    return far_ptr{uint32_t(slot + 1), 0};
}

// Only the slot names the window; the offset may have moved on.
uint16_t pmiFreeDesc(far_ptr ptr) {
    window* w = find(ptr);
    if (w == nullptr) return 0;
    if (w->mapping >= 0) --mappings[w->mapping].users;
    *w = window{};
    return 1;
}

uint32_t pmiGetPhysicalAddress(far_ptr ptr) {
    window* w = find(ptr);
    if (w == nullptr) return NO_PHYS;
    return w->phys + ptr.off;
}

uint8_t pmiRead8(far_ptr p) {
    volatile uint8_t* a = at(p, 1);
    return a ? load8(a) : file_read<uint8_t>(p, 0xFF);
}
uint16_t pmiRead16(far_ptr p) {
    volatile uint8_t* a = at(p, 2);
    return a ? load16(a) : file_read<uint16_t>(p, 0xFFFF);
}
uint32_t pmiRead32(far_ptr p) {
    volatile uint8_t* a = at(p, 4);
    return a ? load32(a) : file_read<uint32_t>(p, 0xFFFFFFFF);
}
void pmiWrite8(far_ptr p, uint8_t v) {
    if (volatile uint8_t* a = at(p, 1))
        store8(a, v);
    else
        file_write(p, v, 1);
}
void pmiWrite16(far_ptr p, uint16_t v) {
    if (volatile uint8_t* a = at(p, 2))
        store16(a, v);
    else
        file_write(p, v, 2);
}
void pmiWrite32(far_ptr p, uint32_t v) {
    if (volatile uint8_t* a = at(p, 4))
        store32(a, v);
    else
        file_write(p, v, 4);
}

void lx_physmem_reset() {
    for (window& w : windows) w = window{};
    for (mapping& m : mappings) {
        if (m.addr != nullptr) munmap(m.addr, m.len);
        m = mapping{};
    }
    if (devmem_fd >= 0) close(devmem_fd);
    devmem_fd = -1;
    devmem_is_file = false;
    devmem_file_size = 0;
    state = devmem_state::unopened;
}
