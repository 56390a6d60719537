// A fake VFIO beneath the Linux realization: group and container files in
// the fake tree, a device file per function whose regions lie at fixed
// offsets of a sparse file, and the kernel's answers to the requests.  Every
// pread and pwrite through the route and every request that changes the
// kernel's state is logged, so tests see each access and each mapping.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/lx/fake_tree.h"

struct fake_region {
    uint32_t flags;  // VFIO_REGION_INFO_FLAG_*
    uint64_t size;
    // Mappable areas (offset, size) of a sparse-mapping capability; empty:
    // none.
    std::vector<std::pair<uint64_t, uint64_t>> sparse;
};

// Regions of a device lie at index << 20 in its device file.
constexpr uint64_t FAKE_REGION_STRIDE = uint64_t(1) << 20;

struct fake_vfio {
    // What happened, one entry each: "pread <off> <len>", "pwrite <off>
    // <len>", "set_container <group>", "set_iommu <type>", "map <iova>
    // <size>", "unmap <iova> <size>".  Offsets and numbers in hex.
    static std::vector<std::string> log;
    static std::vector<std::string> refuse_open;  // paths whose open fails with EACCES
    static std::vector<unsigned> not_viable;      // groups that are not viable
    static bool offer_noiommu;
    static bool refuse_map;                       // MAP_DMA fails with ENOMEM
    // Valid bus-address ranges (inclusive ends) that the IOMMU lists.
    static std::vector<std::pair<uint64_t, uint64_t>> iova_ranges;
    static void clear();
    // The entries of the log that start with `prefix`.
    static std::vector<std::string> entries(const std::string& prefix);
};

class vfio_test : public lx_test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string vfio_dir() const { return dir + "/vfio"; }
    // The function's backing device file.
    std::string device_file(const std::string& name) const { return dir + "/vfiodev/" + name; }
    // A function of bus 0 bound to `driver` (empty: none) in IOMMU group
    // `group`, with a sysfs configuration file showing vendor and
    // sysfs_device.  For vfio-pci the device file's configuration region
    // holds `config` (256 bytes, zero-padded) and the BAR regions are
    // `bars` (index 0 to 5).  Returns "0000:00:dd.f".
    std::string add_bound_function(unsigned dev, unsigned fn, const std::string& driver, unsigned group,
                                   uint16_t vendor, uint16_t sysfs_device, std::vector<uint8_t> config = {},
                                   std::vector<fake_region> bars = {});
    // The group's file in the fake /dev/vfio ("N" or "noiommu-N").
    void make_group_file(const std::string& file);
};
