// What kavrinlx says of a selected device and before its DMA.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "hw/hw.h"
#include "lx/lx.h"
#include "tests/lx/fake_tree.h"

namespace {

class device_notes_test : public lx_test {
protected:
    // Puts the function in IOMMU group `group` of the given type ("" for a
    // kernel without the type file).
    void in_group(const std::string& cfg, const char* group, const char* type) {
        std::string g = sysfs() + "/kernel/iommu_groups/" + group;
        std::filesystem::create_directories(g);
        if (*type) write_file(g + "/type", std::vector<uint8_t>(type, type + std::strlen(type)));
        std::filesystem::create_directory_symlink(g, function_dir(cfg) + "/iommu_group");
    }
    std::string selected(unsigned dev) {
        pci_site s{};
        s.dev = build_uint(dev << 3);
        captured_stdout_begin();
        pciDeviceSelected(s);
        return captured_stdout_end();
    }
};

TEST_F(device_notes_test, SelectionSaysWhatTheMonitorCannotReach) {
    // 2: a 64-bit BAR above 4 GiB beside a low one; 3: an identity domain
    // and low BARs; 4: a translating domain; 5: a group of unknown type;
    // 6: no IOMMU.
    std::string d2 = add_function(0, 0, 2, 0, 0x1af4, 0x1110);
    set_bars(d2, {{0, 0xfeb00000, 0x1000}, {2, 0x800000000, 0x40000000, 0x140204}});
    in_group(d2, "2", "identity\n");
    std::string d3 = add_function(0, 0, 3, 0, 0x1234, 0x11e8);
    set_bars(d3, {{0, 0xfea00000, 0x100000}});
    in_group(d3, "3", "identity\n");
    in_group(add_function(0, 0, 4, 0, 0x1234, 0x11e8), "7", "DMA-FQ\n");
    in_group(add_function(0, 0, 5, 0, 0x1234, 0x11e8), "8", "");
    add_function(0, 0, 6, 0, 0x1234, 0x11e8);
    ASSERT_EQ(pciBiosPresent(nullptr), 1);

    EXPECT_EQ(selected(2),
              "kavrinlx: 0000:00:02.0: BAR2 (64-bit) lies at 0x800000000-0x83fffffff, above 4 GiB: the "
              "monitor's 32-bit addresses cannot reach it\n");
    EXPECT_EQ(selected(3), "");
    const std::string iommu = ": DMA into hbuf will be blocked; boot with iommu=pt (or the IOMMU off), write "
                              "identity to " +
                              sysfs() + "/kernel/iommu_groups/";
    EXPECT_EQ(selected(4), "kavrinlx: 0000:00:04.0: IOMMU group 7 translates the device's requests (type DMA-FQ)" +
                               iommu + "7/type while no driver is bound to the group, or bind the board to vfio-pci\n");
    EXPECT_NE(selected(5).find("IOMMU group 8 translates the device's requests (type unknown)"), std::string::npos);
    EXPECT_EQ(selected(6), "");
}

// Bus mastering off: one line before the transfer; on, or no device: none.
TEST_F(device_notes_test, DmaWithBusMasteringOffSaysSoFirst) {
    std::string cfg = add_function(0, 0, 4, 0, 0x1234, 0x11e8);
    ASSERT_EQ(pciBiosPresent(nullptr), 1);
    pci_site s{}, absent{};
    s.dev = 4 << 3;
    absent.dev = 9 << 3;
    struct {
        uint8_t command;
        const char* want;
    } cases[] = {
        {0x02, "kavrinlx: 0000:00:04.0: bus mastering is off (bit 2 of the Command register at 0x04): the "
               "device cannot reach memory, and the transfer is programmed as asked\n"},
        {0x06, ""},
    };
    for (const auto& c : cases) {
        write_file(cfg, {c.command}, 4);
        captured_stdout_begin();
        pciDmaStarting(s);
        EXPECT_EQ(captured_stdout_end(), c.want);
    }
    captured_stdout_begin();
    pciDmaStarting(absent);
    EXPECT_EQ(captured_stdout_end(), "");
}

}  // namespace
