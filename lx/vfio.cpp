// Functions bound to vfio-pci: their groups, the container, the device
// files and the regions of each, and the accesses through them.
//
// A registered function is taken when its sysfs `driver` link names
// vfio-pci and its group's file <vfio>/N opens and is viable (no function of
// the group is bound to another driver).  The groups share one container, so
// one IOMMU domain serves all of them and every board sees the host memory
// at the same bus address.  Configuration space is the device's config
// region; each memory BAR is its region, mapped where the kernel allows it,
// else reached by one pread or pwrite of the access's width; each I/O BAR is
// its region, one pread or pwrite each.  The BAR addresses are those that
// the device's configuration space shows, so the user types what `pcr`
// lists.
#include <dirent.h>
#include <fcntl.h>
#include <linux/pci_regs.h>
#include <linux/vfio.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "lx/lx.h"
#include "lx/vfio.h"

namespace {

int sys_open(const char* path, int flags) { return ::open(path, flags); }
int sys_ioctl(int fd, unsigned long request, unsigned long arg) { return ::ioctl(fd, request, arg); }

const lx_vfio_ops real_ops{sys_open, sys_ioctl, ::pread, ::pwrite};
const lx_vfio_ops* sys = &real_ops;

constexpr int BARS = 6;
constexpr int MAX_AREAS = 4;

// A part of a region that the kernel lets the program map.
struct map_area {
    uint64_t off;  // from the region's start
    uint64_t size;
    uint8_t* map;  // null until the first window inside it
};

enum class bar_kind { none, mem, io };

struct bar {
    bar_kind kind;
    uint64_t addr;    // as configuration space shows it
    uint64_t size;
    uint64_t offset;  // of the region in the device file
    bool writable;
    int areas;
    map_area area[MAX_AREAS];
};

struct device {
    pci_site site;
    char name[16];  // "0000:bb:dd.f"
    int fd;
    uint64_t config_offset, config_size;
    bar bars[BARS];
    // The MSI-X table, which VFIO keeps for itself: through the device file
    // its reads give all ones and its writes are dropped.  msix_bar -1: none.
    int msix_bar;
    uint64_t msix_off, msix_size;
    // Memory decoding (bit 1 of the Command register), as the program last
    // wrote it: while it is off VFIO blocks the memory BARs, and an access
    // through a mapping would end the program with SIGBUS.
    bool memory_on;
};

device devices[PCI_MAX_DEVS];
int device_count = 0;

struct group {
    unsigned number;
    int fd;
};
group groups[PCI_MAX_DEVS];
int group_count = 0;

enum class container_state { unopened, open, refused };
container_state cstate = container_state::unopened;
int container = -1;
int iommu_type = 0;  // set with the first group

// A driver that may share a group with a VFIO function: none, vfio-pci
// itself, or the stub driver that only holds a function.
bool group_friendly(const std::string& driver) {
    return driver.empty() || driver == "vfio-pci" || driver == "pci-stub";
}

// The functions of group `number` that keep it from being viable, as
// "0000:00:1f.3 (bound to snd_hda_intel)", comma-separated.
std::string strangers(unsigned number) {
    std::string out;
    std::string dir = std::string(lx_sysfs_path()) + "/kernel/iommu_groups/" + std::to_string(number) + "/devices";
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return out;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::string driver = lx_link_name(dir + "/" + e->d_name + "/driver");
        if (group_friendly(driver)) continue;
        if (!out.empty()) out += ", ";
        out += std::string(e->d_name) + " (bound to " + driver + ")";
    }
    closedir(d);
    return out;
}

void skip_line(const char* fn, const char* what) {
    std::printf("kavrinlx: VFIO: %s: %s; it goes by the other routes\n", fn, what);
    std::fflush(stdout);
}

const char* open_why(int err) {
    switch (err) {
    case EACCES: return "the user needs read and write access to the group's file";
    // The kernel hands no-IOMMU groups to CAP_SYS_RAWIO alone.
    case EPERM:
        return lx_vfio_noiommu() ? "CAP_SYS_RAWIO missing" : "the user needs read and write access to the group's file";
    case EBUSY: return "another program holds the group";
    default: return nullptr;
    }
}

void skip_for_errno(const char* fn, const std::string& what, int err) {
    char line[600];
    const char* why = open_why(err);
    if (why)
        std::snprintf(line, sizeof line, "%s: %s (%s)", what.c_str(), std::strerror(err), why);
    else
        std::snprintf(line, sizeof line, "%s: %s", what.c_str(), std::strerror(err));
    skip_line(fn, line);
}

// The container, opened once; false (reported once) when VFIO cannot be
// had at all.
bool open_container(const char* fn) {
    if (cstate == container_state::open) return true;
    if (cstate == container_state::refused) return false;
    std::string path = std::string(lx_vfio_path()) + "/vfio";
    int fd = sys->open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        skip_for_errno(fn, path, errno);
        cstate = container_state::refused;
        return false;
    }
    const char* wrong = nullptr;
    if (sys->ioctl(fd, VFIO_GET_API_VERSION, 0) != VFIO_API_VERSION)
        wrong = "unknown VFIO API version";
    else if (lx_vfio_noiommu() ? sys->ioctl(fd, VFIO_CHECK_EXTENSION, VFIO_NOIOMMU_IOMMU) <= 0
                               : sys->ioctl(fd, VFIO_CHECK_EXTENSION, VFIO_TYPE1v2_IOMMU) <= 0 &&
                                     sys->ioctl(fd, VFIO_CHECK_EXTENSION, VFIO_TYPE1_IOMMU) <= 0)
        wrong = lx_vfio_noiommu() ? "the kernel offers no no-IOMMU mode (vfio enable_unsafe_noiommu_mode)"
                                  : "the kernel offers no Type 1 IOMMU (module vfio_iommu_type1)";
    if (wrong) {
        close(fd);
        skip_line(fn, (path + ": " + wrong).c_str());
        cstate = container_state::refused;
        return false;
    }
    if (lx_vfio_noiommu()) {
        std::printf("kavrinlx: VFIO no-IOMMU mode: no IOMMU confines the boards' DMA; DMA is unprotected\n");
        std::fflush(stdout);
    }
    container = fd;
    cstate = container_state::open;
    return true;
}

// The group's file, attached to the container; -1 (reported) when it
// cannot be.
int take_group(const char* fn, unsigned number) {
    for (int i = 0; i < group_count; ++i)
        if (groups[i].number == number) return groups[i].fd;
    if (!open_container(fn)) return -1;
    char file[32];
    std::snprintf(file, sizeof file, lx_vfio_noiommu() ? "noiommu-%u" : "%u", number);
    std::string path = std::string(lx_vfio_path()) + "/" + file;
    std::string what = "group " + std::to_string(number) + ": " + path;
    int fd = sys->open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        int err = errno;
        std::string noiommu = std::string(lx_vfio_path()) + "/noiommu-" + std::to_string(number);
        if (err == ENOENT && !lx_vfio_noiommu() && access(noiommu.c_str(), F_OK) == 0)
            skip_line(fn, (what + ": no such file; the group is " + noiommu +
                           ", used only with KAVRIN_VFIO_NOIOMMU=1").c_str());
        else
            skip_for_errno(fn, what, err);
        return -1;
    }
    vfio_group_status status{};
    status.argsz = sizeof status;
    const char* wrong = nullptr;
    std::string others;
    if (sys->ioctl(fd, VFIO_GROUP_GET_STATUS, reinterpret_cast<unsigned long>(&status)) != 0) {
        wrong = "the group's status cannot be read";
    } else if (!(status.flags & VFIO_GROUP_FLAGS_VIABLE)) {
        others = strangers(number);
        others = others.empty() ? "it holds a function not bound to vfio-pci"
                                : "it also holds " + others + ", not bound to vfio-pci";
        wrong = others.c_str();
    } else if (sys->ioctl(fd, VFIO_GROUP_SET_CONTAINER, reinterpret_cast<unsigned long>(&container)) != 0) {
        wrong = "the group cannot join the container";
    } else if (iommu_type == 0) {
        int type = lx_vfio_noiommu() ? VFIO_NOIOMMU_IOMMU
                   : sys->ioctl(container, VFIO_CHECK_EXTENSION, VFIO_TYPE1v2_IOMMU) > 0 ? VFIO_TYPE1v2_IOMMU
                                                                                         : VFIO_TYPE1_IOMMU;
        if (sys->ioctl(container, VFIO_SET_IOMMU, unsigned(type)) != 0)
            wrong = "the IOMMU cannot be set up for it";
        else
            iommu_type = type;
    }
    if (wrong) {
        close(fd);
        skip_line(fn, ("group " + std::to_string(number) + ": " + wrong).c_str());
        return -1;
    }
    groups[group_count++] = group{number, fd};
    return fd;
}

bool region_info(int fd, uint32_t index, vfio_region_info* info, size_t size) {
    std::memset(info, 0, size);
    info->argsz = uint32_t(size);
    info->index = index;
    return sys->ioctl(fd, VFIO_DEVICE_GET_REGION_INFO, reinterpret_cast<unsigned long>(info)) == 0;
}

// The parts of a BAR's region that can be mapped: the whole of it, or the
// areas of its sparse-mapping capability.
void mappable_areas(const vfio_region_info* info, bar* b) {
    b->areas = 0;
    if (!(info->flags & VFIO_REGION_INFO_FLAG_MMAP)) return;
    const auto* base = reinterpret_cast<const uint8_t*>(info);
    uint32_t at = (info->flags & VFIO_REGION_INFO_FLAG_CAPS) ? info->cap_offset : 0;
    // Capabilities that did not fit the buffer: the kernel gave none, and
    // a region that may have holes is reached through the file instead.
    if ((info->flags & VFIO_REGION_INFO_FLAG_CAPS) && at == 0) return;
    while (at != 0 && at + sizeof(vfio_info_cap_header) <= info->argsz) {
        const auto* h = reinterpret_cast<const vfio_info_cap_header*>(base + at);
        if (h->id == VFIO_REGION_INFO_CAP_SPARSE_MMAP) {
            const auto* s = reinterpret_cast<const vfio_region_info_cap_sparse_mmap*>(h);
            for (uint32_t k = 0; k < s->nr_areas && b->areas < MAX_AREAS; ++k) {
                if (at + sizeof *s + (k + 1) * sizeof s->areas[0] > info->argsz) break;
                b->area[b->areas++] = map_area{s->areas[k].offset, s->areas[k].size, nullptr};
            }
            return;
        }
        if (h->next <= at) break;
        at = h->next;
    }
    b->area[b->areas++] = map_area{0, b->size, nullptr};
}

bool read_config_dword(const device& d, uint16_t reg, uint32_t* v) {
    uint8_t b[4];
    if (reg + 4u > d.config_size || sys->pread(d.fd, b, 4, off_t(d.config_offset + reg)) != 4) return false;
    *v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return true;
}

// The BARs' addresses and kinds as the configuration space shows them now.
// VFIO keeps its own copy of the BAR registers, so a write there moves
// where the user names the region, not the region.
void read_bar_addresses(device* d) {
    for (int i = 0; i < BARS; ++i) {
        bar& b = d->bars[i];
        b.kind = bar_kind::none;
        b.addr = 0;
        uint32_t lo = 0, hi = 0;
        if (b.size == 0 || !read_config_dword(*d, uint16_t(PCI_BASE_ADDRESS_0 + 4 * i), &lo)) continue;
        if (lo & 1) {
            b.kind = bar_kind::io;
            b.addr = lo & ~uint32_t(3);
        } else {
            b.kind = bar_kind::mem;
            b.addr = lo & ~uint32_t(0xF);
            if (((lo >> 1) & 3) == 2 && i + 1 < BARS &&
                read_config_dword(*d, uint16_t(PCI_BASE_ADDRESS_0 + 4 * i + 4), &hi))
                b.addr |= uint64_t(hi) << 32;
        }
        if (b.addr == 0) b.kind = bar_kind::none;  // not placed: nothing to name it by
    }
}

// Where the MSI-X capability, if the function has one, puts the table.
void learn_msix(device* d) {
    constexpr uint32_t STATUS_CAP_LIST = 0x10 << 16;  // of the dword at 0x04
    d->msix_bar = -1;
    uint32_t v = 0;
    if (!read_config_dword(*d, PCI_COMMAND, &v) || !(v & STATUS_CAP_LIST) ||
        !read_config_dword(*d, PCI_CAPABILITY_LIST & ~3, &v))
        return;
    uint16_t at = v & 0xFC;
    for (int hops = 0; at >= 0x40 && hops < 48; ++hops) {
        if (!read_config_dword(*d, at, &v)) return;
        if ((v & 0xFF) == PCI_CAP_ID_MSIX) {
            uint32_t table = 0;
            if (!read_config_dword(*d, uint16_t(at + PCI_MSIX_TABLE), &table)) return;
            d->msix_bar = int(table & PCI_MSIX_TABLE_BIR);
            d->msix_off = table & PCI_MSIX_TABLE_OFFSET;
            d->msix_size = uint64_t(((v >> 16) & PCI_MSIX_FLAGS_QSIZE) + 1) * PCI_MSIX_ENTRY_SIZE;
            return;
        }
        at = (v >> 8) & 0xFC;
    }
}

// The BAR regions, then their addresses.
void learn_bars(device* d) {
    for (int i = 0; i < BARS; ++i) {
        bar& b = d->bars[i];
        b = bar{};
        alignas(8) uint8_t buf[1024];
        auto* info = reinterpret_cast<vfio_region_info*>(buf);
        if (!region_info(d->fd, VFIO_PCI_BAR0_REGION_INDEX + uint32_t(i), info, sizeof buf)) continue;
        b.size = info->size;
        b.offset = info->offset;
        b.writable = info->flags & VFIO_REGION_INFO_FLAG_WRITE;
        mappable_areas(info, &b);
    }
    read_bar_addresses(d);
}

// The device file of a function of an attached group, and its regions.
void take_device(pci_site site, const char* fn, int gfd) {
    int fd = sys->ioctl(gfd, VFIO_GROUP_GET_DEVICE_FD, reinterpret_cast<unsigned long>(fn));
    if (fd < 0) {
        skip_for_errno(fn, "its device file", errno);
        return;
    }
    device& d = devices[device_count];
    d = device{};
    d.site = site;
    std::snprintf(d.name, sizeof d.name, "%s", fn);
    d.fd = fd;
    vfio_device_info info{};
    info.argsz = sizeof info;
    alignas(8) uint8_t buf[256];
    auto* cfg = reinterpret_cast<vfio_region_info*>(buf);
    if (sys->ioctl(fd, VFIO_DEVICE_GET_INFO, reinterpret_cast<unsigned long>(&info)) != 0 ||
        !(info.flags & VFIO_DEVICE_FLAGS_PCI) || info.num_regions <= VFIO_PCI_CONFIG_REGION_INDEX ||
        !region_info(fd, VFIO_PCI_CONFIG_REGION_INDEX, cfg, sizeof buf)) {
        close(fd);
        skip_line(fn, "its device file describes no PCI function");
        return;
    }
    d.config_offset = cfg->offset;
    d.config_size = cfg->size;
    learn_bars(&d);
    learn_msix(&d);
    uint32_t command = 0;
    d.memory_on = !read_config_dword(d, PCI_COMMAND, &command) || (command & PCI_COMMAND_MEMORY);
    ++device_count;
    lx_hints_vfio(true);  // windows ask the VFIO route from now on
}

device* device_of(pci_site s) {
    for (int i = 0; i < device_count; ++i)
        if (devices[i].site.bus == s.bus && devices[i].site.dev == s.dev) return &devices[i];
    return nullptr;
}

// The memory or I/O BAR of a VFIO function that holds `addr`.
bar* bar_at(bar_kind kind, uint64_t addr, device** owner) {
    for (int i = 0; i < device_count; ++i)
        for (bar& b : devices[i].bars)
            if (b.kind == kind && addr >= b.addr && addr - b.addr < b.size) {
                *owner = &devices[i];
                return &b;
            }
    return nullptr;
}

// Reads into rbuf or writes wbuf, whichever is given.
lx_vfio_result config_access(pci_site site, uint16_t reg, void* rbuf, const void* wbuf, int width) {
    device* d = device_of(site);
    if (d == nullptr) return LX_VFIO_NOT_MINE;
    if (uint64_t(reg) + unsigned(width) > d->config_size) return LX_VFIO_FAILED;
    const off_t at = off_t(d->config_offset + reg);
    ssize_t n = wbuf ? sys->pwrite(d->fd, wbuf, size_t(width), at) : sys->pread(d->fd, rbuf, size_t(width), at);
    if (n == width) {
        if (wbuf && reg < PCI_BASE_ADDRESS_5 + 4 && reg + width > PCI_BASE_ADDRESS_0) read_bar_addresses(d);
        if (wbuf && reg <= PCI_COMMAND && reg + width > PCI_COMMAND)
            d->memory_on = static_cast<const uint8_t*>(wbuf)[PCI_COMMAND - reg] & PCI_COMMAND_MEMORY;
        return LX_VFIO_DONE;
    }
    char what[80];
    std::snprintf(what, sizeof what, "VFIO configuration %s of %s at 0x%03x", wbuf ? "write" : "read", d->name,
                  unsigned(reg));
    lx_refuse(wbuf ? LX_REFUSE_PCI_WRITE : LX_REFUSE_PCI_READ, what, n < 0 ? errno : EIO, -1);
    return LX_VFIO_FAILED;
}

}  // namespace

void lx_set_vfio_ops(const lx_vfio_ops* ops) { sys = ops ? ops : &real_ops; }
const lx_vfio_ops* lx_vfio_sys() { return sys; }

void lx_vfio_attach(pci_site site) {
    if (device_of(site) || device_count == PCI_MAX_DEVS) return;
    char fn[16];
    lx_site_function(site, fn, sizeof fn);
    std::string dir = lx_function_dir(fn);
    if (lx_link_name(dir + "/driver") != "vfio-pci") return;
    std::string number = lx_link_name(dir + "/iommu_group");
    char* end = nullptr;
    unsigned long n = std::strtoul(number.c_str(), &end, 10);
    if (number.empty() || *end != '\0') {
        skip_line(fn, "bound to vfio-pci but in no IOMMU group");
        return;
    }
    int gfd = take_group(fn, unsigned(n));
    if (gfd >= 0) take_device(site, fn, gfd);
}

bool lx_vfio_reaches(pci_site site) { return device_of(site) != nullptr; }

lx_vfio_result lx_vfio_config_read(pci_site site, uint16_t reg, void* buf, int width) {
    return config_access(site, reg, buf, nullptr, width);
}

lx_vfio_result lx_vfio_config_write(pci_site site, uint16_t reg, const void* buf, int width) {
    return config_access(site, reg, nullptr, buf, width);
}

lx_vfio_result lx_vfio_window(uint64_t phys, uint64_t len, lx_vfio_span* span) {
    device* d = nullptr;
    bar* b = bar_at(bar_kind::mem, phys, &d);
    if (b == nullptr) return LX_VFIO_NOT_MINE;
    if (!d->memory_on) {
        char what[120], why[200];
        std::snprintf(what, sizeof what, "window at 0x%8.8x", unsigned(phys));
        std::snprintf(why, sizeof why,
                      "memory decoding of %s is off (bit 1 of the Command register at 0x04), and VFIO "
                      "blocks its BARs until it is on",
                      d->name);
        lx_refuse(LX_REFUSE_VFIO_ACCESS, what, 0, -1, why);
        return LX_VFIO_FAILED;
    }
    const uint64_t rel = phys - b->addr;
    if (len > b->size - rel) {
        char what[120];
        std::snprintf(what, sizeof what, "window at 0x%8.8x", unsigned(phys));
        char why[120];
        std::snprintf(why, sizeof why, "runs past the end of BAR %d of %s, reached through VFIO",
                      int(b - d->bars), d->name);
        lx_refuse(LX_REFUSE_DEVMEM_MAP, what, 0, -1, why);
        return LX_VFIO_FAILED;
    }
    for (int k = 0; k < b->areas; ++k) {
        map_area& a = b->area[k];
        if (rel < a.off || rel + len > a.off + a.size) continue;
        if (a.map == nullptr) {
            void* m = mmap(nullptr, a.size, PROT_READ | (b->writable ? PROT_WRITE : 0), MAP_SHARED, d->fd,
                           off_t(b->offset + a.off));
            if (m == MAP_FAILED) break;  // one access at a time through the file instead
            a.map = static_cast<uint8_t*>(m);
        }
        *span = lx_vfio_span{a.map + (rel - a.off), -1, 0};
        return LX_VFIO_DONE;
    }
    if (int(b - d->bars) == d->msix_bar && rel < d->msix_off + d->msix_size && rel + len > d->msix_off) {
        char what[120], why[200];
        std::snprintf(what, sizeof what, "window at 0x%8.8x", unsigned(phys));
        std::snprintf(why, sizeof why,
                      "it holds the MSI-X table of BAR %d of %s, which VFIO keeps for itself: "
                      "there reads give all ones and writes are dropped",
                      d->msix_bar, d->name);
        lx_refuse(LX_REFUSE_VFIO_MSIX, what, 0, -1, why);
    }
    *span = lx_vfio_span{nullptr, d->fd, b->offset + rel};
    return LX_VFIO_DONE;
}

// The kernel splits a file access that is not aligned to its width into
// smaller cycles, so such an access is refused rather than made.
bool lx_vfio_file_access(int fd, uint64_t off, uint32_t* value, int width, bool write) {
    if (off % unsigned(width) != 0) {
        lx_refuse(LX_REFUSE_VFIO_ACCESS, "VFIO access", 0, -1,
                  "an address that is not a multiple of the width cannot be one access through the device file");
        return false;
    }
    // Device files are little-endian byte streams, as the bus is.
    uint8_t b[4];
    for (int k = 0; k < width; ++k) b[k] = uint8_t(*value >> (8 * k));
    ssize_t n = write ? sys->pwrite(fd, b, size_t(width), off_t(off)) : sys->pread(fd, b, size_t(width), off_t(off));
    if (n == width) {
        if (!write) {
            *value = 0;
            for (int k = width - 1; k >= 0; --k) *value = *value << 8 | b[k];
        }
        return true;
    }
    lx_refuse(LX_REFUSE_VFIO_ACCESS, write ? "VFIO write" : "VFIO read", n < 0 ? errno : EIO, -1);
    return false;
}

lx_vfio_result lx_vfio_port(uint16_t port, int width, uint32_t* value, bool write) {
    device* d = nullptr;
    bar* b = bar_at(bar_kind::io, port, &d);
    if (b == nullptr) return LX_VFIO_NOT_MINE;
    const uint64_t rel = port - b->addr;
    if (unsigned(width) > b->size - rel) {
        lx_refuse(LX_REFUSE_VFIO_ACCESS, "VFIO port access", 0, -1, "runs past the end of the I/O BAR");
        return LX_VFIO_FAILED;
    }
    return lx_vfio_file_access(d->fd, b->offset + rel, value, width, write) ? LX_VFIO_DONE : LX_VFIO_FAILED;
}

int lx_vfio_container_fd() { return cstate == container_state::open ? container : -1; }
int lx_vfio_iommu_type() { return iommu_type; }

#if KAVRIN_TEST_HOOKS
// Tests: back to the start (lx_reset_for_test).
void lx_vfio_reset() {
    for (int i = 0; i < device_count; ++i) {
        for (bar& b : devices[i].bars)
            for (int k = 0; k < b.areas; ++k)
                if (b.area[k].map) munmap(b.area[k].map, b.area[k].size);
        close(devices[i].fd);
    }
    device_count = 0;
    lx_hints_vfio(false);
    for (int i = 0; i < group_count; ++i) close(groups[i].fd);
    group_count = 0;
    if (container >= 0) close(container);
    container = -1;
    cstate = container_state::unopened;
    iommu_type = 0;
}
#endif
