// PCI configuration space through sysfs, and the scan that fills the device
// registry.
//
// Each configuration access is one pread or pwrite of 1, 2 or 4 bytes at the
// register's offset of <sysfs>/bus/pci/devices/<domain:bus:dev.fn>/config,
// at any offset the file has (256 bytes, 4096 for an extended space): the
// kernel makes one configuration cycle of that width when the offset is a
// multiple of the width, and splits any other into the aligned cycles that
// cover the same bytes.  A double word is one access here.
// Sites carry bus and device << 3 | function, as the DOS build shows them;
// only domain 0 has sites, since a site has no domain.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <linux/capability.h>
#include <string>
#include <vector>

#include "lx/lx.h"
#include "lx/lx_table.h"
#include "lx/vfio.h"

namespace {

int16_t havebios = 0;

// An unprivileged reader sees only the standard header of a function's
// configuration space; the kernel ends the file there for it.
constexpr uint16_t UNPRIVILEGED_CONFIG = 0x40;

struct function_addr {
    unsigned bus, dev, fn;
};

std::string config_path(pci_site site) {
    char name[16];
    lx_site_function(site, name, sizeof name);
    return lx_function_dir(name) + "/config";
}

// "dddd:bb:dd.f", nothing more: other entries are not functions.
bool parse_name(const char* s, unsigned* domain, function_addr* a) {
    unsigned d = 0, b = 0, v = 0, f = 0;
    int used = 0;
    if (std::strlen(s) != 12) return false;
    if (std::sscanf(s, "%4x:%2x:%2x.%1x%n", &d, &b, &v, &f, &used) != 4 || used != 12) return false;
    if (v > 31 || f > 7) return false;
    *domain = d;
    *a = function_addr{b, v, f};
    return true;
}

// The functions of domain 0 in bus, device, function order.
std::vector<function_addr> list_functions() {
    std::vector<function_addr> out;
    DIR* d = opendir(lx_devices_dir().c_str());
    if (d == nullptr) return out;
    while (dirent* e = readdir(d)) {
        unsigned domain = 0;
        function_addr a{};
        if (parse_name(e->d_name, &domain, &a) && domain == 0) out.push_back(a);
    }
    closedir(d);
    std::sort(out.begin(), out.end(), [](const function_addr& x, const function_addr& y) {
        if (x.bus != y.bus) return x.bus < y.bus;
        if (x.dev != y.dev) return x.dev < y.dev;
        return x.fn < y.fn;
    });
    return out;
}

pci_site site_of(const function_addr& a) {
    pci_site s{};
    s.bus = build_uint(a.bus);
    s.dev = build_uint(a.dev << 3 | a.fn);
    return s;
}

bool config_read(pci_site site, uint16_t reg, void* buf, int width) {
    if (!havebios) return false;
    if (lx_vfio_result r = lx_vfio_config_read(site, reg, buf, width); r != LX_VFIO_NOT_MINE)
        return r == LX_VFIO_DONE;
    std::string path = config_path(site);
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;  // no such function: it reads as all ones
    ssize_t n = pread(fd, buf, size_t(width), off_t(reg));
    close(fd);
    if (n == width) return true;
    if (n >= 0 && reg >= UNPRIVILEGED_CONFIG && !lx_has_capability(CAP_SYS_ADMIN))
        lx_refuse(LX_REFUSE_PCI_READ, "PCI configuration space beyond 0x3f", EPERM, CAP_SYS_ADMIN);
    return false;
}

uint16_t config_write(pci_site site, uint16_t reg, const void* buf, int width) {
    if (!havebios) return 0;
    // A BAR or the command register may change: the BARs are read again.
    lx_bars_changed();
    if (lx_vfio_result r = lx_vfio_config_write(site, reg, buf, width); r != LX_VFIO_NOT_MINE)
        return r == LX_VFIO_DONE;
    std::string path = config_path(site);
    int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == EACCES || errno == EPERM)
            lx_refuse(LX_REFUSE_PCI_WRITE, "PCI configuration write", errno, CAP_SYS_ADMIN);
        return 0;
    }
    // The kernel would write the part that lies inside the space and drop
    // the rest: an access across the end is not made at all.
    struct stat st{};
    if (fstat(fd, &st) == 0 && off_t(reg) + width > st.st_size) {
        close(fd);
        return 0;
    }
    ssize_t n = pwrite(fd, buf, size_t(width), off_t(reg));
    int err = errno;
    close(fd);
    if (n == width) return 1;
    // A locked-down kernel opens the file and refuses the write itself.
    if (n < 0 && (err == EPERM || err == EACCES))
        lx_refuse(LX_REFUSE_PCI_WRITE, "PCI configuration write", err, CAP_SYS_ADMIN);
    return 0;
}

}  // namespace

// Configuration access is there when the kernel has a PCI bus to show.  The
// record has no firmware to describe: mechanism and version are 0, lastbus
// is the highest bus that has a function.
uint16_t lx_pci_present(pcibios_id* id) {
    havebios = 0;
    struct stat st{};
    std::string bus = std::string(lx_sysfs_path()) + "/bus/pci";
    if (stat(bus.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return 0;
    havebios = 1;
    if (id) {
        unsigned last = 0;
        for (const function_addr& a : list_functions()) last = std::max(last, a.bus);
        id->mechanism = 0;
        id->version = 0;
        id->lastbus = build_uint(last);
    }
    return 1;
}

// Any function matches, as with the PCI BIOS; 1 when found.
uint16_t lx_pci_find(pci_site* site, uint16_t devid, uint16_t venid, uint16_t index) {
    if (!havebios) return 0;
    uint16_t seen = 0;
    for (const function_addr& a : list_functions()) {
        pci_site s = site_of(a);
        if (pciReadConfigDword(s, 0) != (uint32_t(devid) << 16 | venid)) continue;
        if (seen++ != index) continue;
        if (site) *site = s;
        return 1;
    }
    return 0;
}

uint16_t lx_pci_ready() { return uint16_t(havebios); }

// Function 0 of each device, bus then device order.
void lx_pci_scan() {
    lx_bars_changed();
    // A regdevs after the start-up may be the first to take a board through
    // VFIO: host memory given out before then joins the boards' domain.
    const bool had_domain = lx_vfio_dma_domain();
    for (const function_addr& a : list_functions()) {
        if (a.fn != 0) continue;
        lx_vfio_attach(site_of(a));
        if (!pci_registry_add(site_of(a))) break;
    }
    if (!had_domain && lx_vfio_dma_domain()) lx_hostmem_enter_domain();
}

// One pread of the width, the bytes little-endian; false when it was not
// made (the front end then gives all ones).
bool lx_config_read(pci_site site, uint16_t reg, int width, uint32_t* value) {
    uint8_t b[4];
    if (!config_read(site, reg, b, width)) return false;
    uint32_t v = 0;
    for (int k = width - 1; k >= 0; --k) v = v << 8 | b[k];
    *value = v;
    return true;
}

uint16_t lx_config_write(pci_site site, uint16_t reg, int width, uint32_t value) {
    uint8_t b[4];
    for (int k = 0; k < width; ++k) b[k] = uint8_t(value >> (8 * k));
    return config_write(site, reg, b, width);
}

#if KAVRIN_TEST_HOOKS
// Tests: back to the start (lx_reset_for_test).
void lx_pci_reset() {
    pci_registry_clear();
    havebios = 0;
}
#endif
