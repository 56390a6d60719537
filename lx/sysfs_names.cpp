// The names under which sysfs shows a PCI function, for every file that
// reads one: the configuration space, the resource files, the driver and
// IOMMU group links.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "lx/lx.h"

void lx_site_function(pci_site site, char* buf, size_t len) {
    std::snprintf(buf, len, "0000:%02x:%02x.%x", unsigned(site.bus & 0xFF), unsigned((site.dev >> 3) & 0x1F),
                  unsigned(site.dev & 7));
}

std::string lx_devices_dir() { return std::string(lx_sysfs_path()) + "/bus/pci/devices"; }

std::string lx_function_dir(const char* function) { return lx_devices_dir() + "/" + function; }

std::string lx_link_name(const std::string& link) {
    char target[512];
    ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) return {};
    target[n] = '\0';
    const char* slash = std::strrchr(target, '/');
    return slash ? slash + 1 : target;
}
