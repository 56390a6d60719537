// The realization's settings: each path from its environment variable, read
// once, else the kernel's own file.
#include <cstdlib>
#include <string>

#include "lx/lx.h"

namespace {

struct setting {
    const char* env;
    const char* fallback;
    std::string value;
    bool read;
};

setting devmem{"KAVRIN_DEVMEM", "/dev/mem", {}, false};
setting sysfs{"KAVRIN_SYSFS", "/sys", {}, false};
setting pagemap{"KAVRIN_PAGEMAP", "/proc/self/pagemap", {}, false};
setting vfio{"KAVRIN_VFIO", "/dev/vfio", {}, false};
setting noiommu{"KAVRIN_VFIO_NOIOMMU", "", {}, false};

// An empty variable counts as unset: an empty path names no file anyway.
const char* get(setting& s) {
    if (!s.read) {
        const char* v = std::getenv(s.env);
        s.value = (v != nullptr && *v != '\0') ? v : s.fallback;
        s.read = true;
    }
    return s.value.c_str();
}

}  // namespace

const char* lx_devmem_path() { return get(devmem); }
const char* lx_sysfs_path() { return get(sysfs); }
const char* lx_pagemap_path() { return get(pagemap); }
const char* lx_vfio_path() { return get(vfio); }
// Only an explicit 1: the mode gives up the IOMMU's protection.
bool lx_vfio_noiommu() { return std::string(get(noiommu)) == "1"; }

#if KAVRIN_TEST_HOOKS
// Tests: back to the start (lx_reset_for_test).
void lx_settings_reset() { devmem.read = sysfs.read = pagemap.read = vfio.read = noiommu.read = false; }
#endif
