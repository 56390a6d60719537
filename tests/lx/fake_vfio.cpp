// The fake VFIO: answers the route's requests from what the test laid out.
#include "tests/lx/fake_vfio.h"

#include <fcntl.h>
#include <linux/vfio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>

#include "lx/lx.h"
#include "lx/vfio.h"

// Plays the kernel's side of VFIO from tables that the test fills. Calls come in through fake_ops;
// fake_ioctl finds out which file a descriptor has open and passes the request to the container,
// group or device handler. Device files are real sparse files, so region accesses are ordinary
// file reads and writes at the offsets that the region request reports. A function has to be added
// with add_bound_function before its group can hand out a device descriptor. All state is static
// and is cleared by SetUp.
std::vector<std::string> fake_vfio::log;
std::vector<std::string> fake_vfio::refuse_open;
std::vector<unsigned> fake_vfio::not_viable;
bool fake_vfio::offer_noiommu = false;
bool fake_vfio::refuse_map = false;
std::vector<std::pair<uint64_t, uint64_t>> fake_vfio::iova_ranges;

namespace {

// The regions of each device file, by its path.
std::map<std::string, std::vector<fake_region>> regions;
// The root of the fake tree, to tell the kinds of file apart.
std::string root;

// No 0x prefix and no padding: 0x1000 is logged as "1000", which is what tests have to compare
// with.
std::string hex(uint64_t v) {
    char b[24];
    std::snprintf(b, sizeof b, "%llx", static_cast<unsigned long long>(v));
    return b;
}

// Asks the kernel which file a descriptor has open, so no table of descriptors has to be kept up
// to date across open and close. readlink does not terminate its result, hence the byte held back
// for the zero. On failure the empty string matches none of the fake files, and fake_ioctl answers
// ENOTTY.
std::string path_of(int fd) {
    char link[64], target[512];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0) return {};
    target[n] = '\0';
    return target;
}

int fail(int err) {
    errno = err;
    return -1;
}

int fake_open(const char* path, int flags) {
    // The whole path has to match; naming a folder does not refuse the files in it.
    if (std::find(fake_vfio::refuse_open.begin(), fake_vfio::refuse_open.end(), path) != fake_vfio::refuse_open.end())
        return fail(EACCES);
    return ::open(path, flags);
}

template <typename T>
T* arg_ptr(unsigned long arg) {
    return reinterpret_cast<T*>(arg);
}

int container_ioctl(unsigned long req, unsigned long arg) {
    switch (req) {
    case VFIO_GET_API_VERSION: return VFIO_API_VERSION;
    case VFIO_CHECK_EXTENSION:
        if (arg == VFIO_TYPE1v2_IOMMU || arg == VFIO_TYPE1_IOMMU) return 1;
        return arg == VFIO_NOIOMMU_IOMMU && fake_vfio::offer_noiommu ? 1 : 0;
    case VFIO_SET_IOMMU:
        // A container accepts an IOMMU type only after a group was attached. The log is the only
        // record of that, so clearing it in between makes this request fail.
        if (fake_vfio::entries("set_container").empty()) return fail(EINVAL);
        fake_vfio::log.push_back("set_iommu " + hex(arg));
        return 0;
    case VFIO_IOMMU_GET_INFO: {
        auto* info = arg_ptr<vfio_iommu_type1_info>(arg);
        // The answer is the fixed structure, one capability header and the ranges behind it. The
        // two default ranges need 24 + 16 + 32 = 72 bytes; a smaller buffer is refused, unlike in
        // the region request, which reports the size it needs.
        const size_t need = sizeof *info + sizeof(vfio_iommu_type1_info_cap_iova_range) +
                            fake_vfio::iova_ranges.size() * sizeof(vfio_iova_range);
        if (info->argsz < need) return fail(EINVAL);
        info->flags = VFIO_IOMMU_INFO_PGSIZES | VFIO_IOMMU_INFO_CAPS;
        info->iova_pgsizes = 0x1000;
        info->cap_offset = sizeof *info;
        auto* cap = reinterpret_cast<vfio_iommu_type1_info_cap_iova_range*>(reinterpret_cast<uint8_t*>(info) +
                                                                           info->cap_offset);
        // The last field is the offset of the next capability; 0 ends the chain.
        cap->header = vfio_info_cap_header{VFIO_IOMMU_TYPE1_INFO_CAP_IOVA_RANGE, 1, 0};
        cap->nr_iovas = uint32_t(fake_vfio::iova_ranges.size());
        for (size_t i = 0; i < fake_vfio::iova_ranges.size(); ++i)
            cap->iova_ranges[i] = vfio_iova_range{fake_vfio::iova_ranges[i].first, fake_vfio::iova_ranges[i].second};
        return 0;
    }
    case VFIO_IOMMU_MAP_DMA: {
        auto* m = arg_ptr<vfio_iommu_type1_dma_map>(arg);
        if (fake_vfio::refuse_map) return fail(ENOMEM);
        // Only a mapping for both reading and writing passes; either flag alone gives EINVAL.
        if (m->flags != (VFIO_DMA_MAP_FLAG_READ | VFIO_DMA_MAP_FLAG_WRITE) || m->vaddr == 0) return fail(EINVAL);
        fake_vfio::log.push_back("map " + hex(m->iova) + " " + hex(m->size));
        return 0;
    }
    case VFIO_IOMMU_UNMAP_DMA: {
        auto* u = arg_ptr<vfio_iommu_type1_dma_unmap>(arg);
        // The range is logged as asked for and not compared with earlier mappings, so pairing the
        // two is up to the test.
        fake_vfio::log.push_back("unmap " + hex(u->iova) + " " + hex(u->size));
        return 0;
    }
    default: return fail(ENOTTY);
    }
}

int group_ioctl(const std::string& path, unsigned long req, unsigned long arg) {
    std::string file = path.substr(path.rfind('/') + 1);
    // Takes the digits after the last dash, or the whole name without one: "12" and "noiommu-12"
    // both give 12.
    unsigned number = unsigned(std::strtoul(file.c_str() + (file.rfind('-') == std::string::npos ? 0 : file.rfind('-') + 1), nullptr, 10));
    switch (req) {
    case VFIO_GROUP_GET_STATUS: {
        auto* st = arg_ptr<vfio_group_status>(arg);
        bool viable = std::find(fake_vfio::not_viable.begin(), fake_vfio::not_viable.end(), number) ==
                      fake_vfio::not_viable.end();
        st->flags = viable ? VFIO_GROUP_FLAGS_VIABLE : 0;
        return 0;
    }
    case VFIO_GROUP_SET_CONTAINER:
        // The argument points to a descriptor, which must be open on the fake container file
        // itself.
        if (path_of(*arg_ptr<int>(arg)) != root + "/vfio/vfio") return fail(EBADF);
        fake_vfio::log.push_back("set_container " + file);
        return 0;
    case VFIO_GROUP_GET_DEVICE_FD: {
        // Here the argument is the function's name, such as "0000:00:04.0". Only functions bound
        // to vfio-pci have regions registered, so others give ENODEV.
        std::string dev = root + "/vfiodev/" + arg_ptr<const char>(arg);
        if (regions.count(dev) == 0) return fail(ENODEV);
        return ::open(dev.c_str(), O_RDWR | O_CLOEXEC);
    }
    default: return fail(ENOTTY);
    }
}

int device_ioctl(const std::string& path, unsigned long req, unsigned long arg) {
    // fake_ioctl has already found the path in the map, so this lookup does not add an empty
    // entry.
    const std::vector<fake_region>& r = regions[path];
    switch (req) {
    case VFIO_DEVICE_GET_INFO: {
        auto* info = arg_ptr<vfio_device_info>(arg);
        info->flags = VFIO_DEVICE_FLAGS_PCI;
        info->num_regions = uint32_t(r.size());
        info->num_irqs = 0;
        return 0;
    }
    case VFIO_DEVICE_GET_REGION_INFO: {
        auto* info = arg_ptr<vfio_region_info>(arg);
        if (info->index >= r.size()) return fail(EINVAL);
        const fake_region& g = r[info->index];
        info->flags = g.flags;
        info->size = g.size;
        // Region 7, the configuration space, thus starts at 0x700000 of the device file.
        info->offset = info->index * FAKE_REGION_STRIDE;
        info->cap_offset = 0;
        if (g.sparse.empty()) return 0;
        const size_t need = sizeof *info + sizeof(vfio_region_info_cap_sparse_mmap) +
                            g.sparse.size() * sizeof(vfio_region_sparse_mmap_area);
        // A buffer too small for the capability is no error: the call succeeds, leaves the
        // capability flag off and puts the needed size in argsz, so that the caller can ask again
        // with more room. One area needs 32 + 16 + 16 = 64 bytes.
        if (info->argsz < need) {
            info->argsz = uint32_t(need);
            return 0;
        }
        info->flags |= VFIO_REGION_INFO_FLAG_CAPS;
        info->cap_offset = sizeof *info;
        auto* cap = reinterpret_cast<vfio_region_info_cap_sparse_mmap*>(reinterpret_cast<uint8_t*>(info) +
                                                                       info->cap_offset);
        cap->header = vfio_info_cap_header{VFIO_REGION_INFO_CAP_SPARSE_MMAP, 1, 0};
        cap->nr_areas = uint32_t(g.sparse.size());
        for (size_t i = 0; i < g.sparse.size(); ++i)
            cap->areas[i] = vfio_region_sparse_mmap_area{g.sparse[i].first, g.sparse[i].second};
        return 0;
    }
    default: return fail(ENOTTY);
    }
}

int fake_ioctl(int fd, unsigned long req, unsigned long arg) {
    std::string path = path_of(fd);
    // The container's path also starts with the group prefix, so it has to be tested first.
    if (path == root + "/vfio/vfio") return container_ioctl(req, arg);
    if (path.rfind(root + "/vfio/", 0) == 0) return group_ioctl(path, req, arg);
    if (regions.count(path)) return device_ioctl(path, req, arg);
    return fail(ENOTTY);
}

ssize_t fake_pread(int fd, void* buf, size_t len, off_t off) {
    // Logged before the access, so failed ones appear too. The offset is that in the device file:
    // two bytes at configuration register 4 give "pread 700004 2".
    fake_vfio::log.push_back("pread " + hex(uint64_t(off)) + " " + hex(len));
    return ::pread(fd, buf, len, off);
}

ssize_t fake_pwrite(int fd, const void* buf, size_t len, off_t off) {
    fake_vfio::log.push_back("pwrite " + hex(uint64_t(off)) + " " + hex(len));
    return ::pwrite(fd, buf, len, off);
}

const lx_vfio_ops fake_ops{fake_open, fake_ioctl, fake_pread, fake_pwrite};

}  // namespace

void fake_vfio::clear() {
    log.clear();
    refuse_open.clear();
    not_viable.clear();
    offer_noiommu = false;
    refuse_map = false;
    // The default ranges leave out 0xfee00000 to 0xfeefffff, the interrupt window of x86, and end
    // at 48 bits.
    iova_ranges = {{0, 0xfedfffff}, {0xfef00000, 0xffffffffffffull}};
    regions.clear();
}

// The match is anchored at the start of the entry, so "map" does not pick up "unmap" entries.
std::vector<std::string> fake_vfio::entries(const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& e : log)
        if (e.rfind(prefix, 0) == 0) out.push_back(e);
    return out;
}

void vfio_test::SetUp() {
    lx_test::SetUp();
    // The base SetUp has to run first, since it creates the folder that dir names.
    root = dir;
    fake_vfio::clear();
    std::filesystem::create_directories(vfio_dir());
    std::filesystem::create_directories(dir + "/vfiodev");
    write_file(vfio_dir() + "/vfio", {});
    setenv("KAVRIN_VFIO", vfio_dir().c_str(), 1);
    // A value inherited from the shell that runs the tests must not change their outcome.
    unsetenv("KAVRIN_VFIO_NOIOMMU");
    lx_set_vfio_ops(&fake_ops);
    // The reset in the base SetUp ran before the VFIO path and table were in place, so it is
    // repeated here.
    lx_reset_for_test();
}

void vfio_test::TearDown() {
    // The base teardown resets the realization while the fake table is still installed; the table
    // is taken out only afterwards.
    lx_test::TearDown();
    lx_set_vfio_ops(nullptr);
    unsetenv("KAVRIN_VFIO");
    unsetenv("KAVRIN_VFIO_NOIOMMU");
}

void vfio_test::make_group_file(const std::string& file) { write_file(vfio_dir() + "/" + file, {}); }

std::string vfio_test::add_bound_function(unsigned dev, unsigned fn, const std::string& driver, unsigned group,
                                          uint16_t vendor, uint16_t sysfs_device, std::vector<uint8_t> config,
                                          std::vector<fake_region> bars) {
    namespace fs = std::filesystem;
    add_function(0, 0, dev, fn, vendor, sysfs_device);
    char name[16];
    std::snprintf(name, sizeof name, "0000:00:%02x.%x", dev, fn);
    const std::string fdir = sysfs() + "/bus/pci/devices/" + name;
    const std::string gdir = sysfs() + "/kernel/iommu_groups/" + std::to_string(group);
    fs::create_directories(gdir + "/devices");
    write_file(gdir + "/type", {'D', 'M', 'A', '\n'});
    fs::create_directories(sysfs() + "/bus/pci/drivers/" + (driver.empty() ? "none" : driver));
    // The links go both ways, as in sysfs: from the function to its group, and from the group back
    // to its member functions.
    fs::create_directory_symlink(gdir, fdir + "/iommu_group");
    fs::create_directory_symlink(fdir, gdir + "/devices/" + name);
    if (!driver.empty()) fs::create_directory_symlink(sysfs() + "/bus/pci/drivers/" + driver, fdir + "/driver");
    // With another driver, or none, the function exists in sysfs only and gets no device file.
    if (driver != "vfio-pci") return name;
    std::vector<fake_region> r(VFIO_PCI_NUM_REGIONS, fake_region{0, 0, {}});
    // Regions not given keep size 0 and no flags; entries past the sixth are ignored, so they
    // cannot spill into the regions after the BARs.
    for (size_t i = 0; i < bars.size() && i < 6; ++i) r[i] = bars[i];
    r[VFIO_PCI_CONFIG_REGION_INDEX] = fake_region{VFIO_REGION_INFO_FLAG_READ | VFIO_REGION_INFO_FLAG_WRITE, 256, {}};
    const std::string file = device_file(name);
    regions[file] = r;
    config.resize(256, 0);
    write_file(file, config, VFIO_PCI_CONFIG_REGION_INDEX * FAKE_REGION_STRIDE);
    // One byte at 9 << 20 stretches the file past the last region. Without it, touching a mapped
    // page beyond the end of the file would raise SIGBUS.
    write_file(file, {0}, VFIO_PCI_NUM_REGIONS * FAKE_REGION_STRIDE);  // every region inside the file
    return name;
}
