// What kavrinlx says of a device when it is selected and before its DMA:
// what the command language cannot show (a BAR above 4 GiB, beyond its
// 32-bit addresses) and why the board's requests may not reach hbuf (an
// IOMMU that translates them, bus mastering off).  The lines come at once:
// the one before a DMA must precede the transfer.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "hw/hw.h"
#include "lx/lx.h"
#include "lx/lx_table.h"
#include "lx/vfio.h"

namespace {

constexpr uint64_t FOUR_GIB = uint64_t(1) << 32;
constexpr uint16_t COMMAND_REG = 0x04;
constexpr uint16_t COMMAND_BUS_MASTER = 0x0004;

void say_now(const char* fn, const char* text) {
    std::printf("kavrinlx: %s: %s\n", fn, text);
    std::fflush(stdout);
}

void bars_above_4gib(const char* fn) {
    size_t count = 0;
    const lx_bar* bars = lx_memory_bars(&count);
    for (size_t i = 0; i < count; ++i) {
        const lx_bar& b = bars[i];
        if (std::strcmp(b.function, fn) != 0 || b.end < FOUR_GIB) continue;
        char text[300];
        std::snprintf(text, sizeof text,
                      "BAR%d%s lies at 0x%" PRIx64 "-0x%" PRIx64
                      ", above 4 GiB: the monitor's 32-bit addresses cannot reach it",
                      b.index, (b.flags & IORESOURCE_MEM_64) ? " (64-bit)" : "", b.start, b.end);
        say_now(fn, text);
    }
}

// The first word of a small sysfs file, or "".
std::string first_word(const std::string& path) {
    char buf[64] = {0};
    FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr) return {};
    bool got = std::fscanf(f, "%63s", buf) == 1;
    std::fclose(f);
    return got ? buf : "";
}

// A device in an IOMMU group whose domain translates (DMA, DMA-FQ, or a
// blocking one) sees bus addresses, not the physical address the monitor
// publishes as hbuf; only an identity domain passes them through.  A board
// reached through VFIO has hbuf mapped into its domain at that address.
void iommu_group(pci_site site, const char* fn) {
    const std::string dir = lx_function_dir(fn);
    const std::string group = lx_link_name(dir + "/iommu_group");
    if (group.empty()) return;  // no IOMMU in front of the device
    std::string type = first_word(dir + "/iommu_group/type");
    if (type == "identity") return;
    if (lx_vfio_reaches(site) && lx_vfio_dma_domain()) return;
    if (type.empty()) type = "unknown";
    char text[600];
    std::snprintf(text, sizeof text,
                  "IOMMU group %s translates the device's requests (type %s): DMA into hbuf will be "
                  "blocked; boot with iommu=pt (or the IOMMU off), write identity to "
                  "%s/kernel/iommu_groups/%s/type while no driver is bound to the group, or bind the board "
                  "to vfio-pci",
                  group.c_str(), type.c_str(), lx_sysfs_path(), group.c_str());
    say_now(fn, text);
}

}  // namespace

void lx_device_selected(pci_site site) {
    char fn[16];
    lx_site_function(site, fn, sizeof fn);
    bars_above_4gib(fn);
    iommu_group(site, fn);
}

// The transfer is still programmed as asked: the user may mean to see what
// the chip does without the bus.
void lx_dma_starting(pci_site site) {
    uint16_t command = pciReadConfigWord(site, COMMAND_REG);
    if (command == 0xFFFF || (command & COMMAND_BUS_MASTER) != 0) return;
    char fn[16];
    lx_site_function(site, fn, sizeof fn);
    say_now(fn,
            "bus mastering is off (bit 2 of the Command register at 0x04): the device cannot reach "
            "memory, and the transfer is programmed as asked");
}
