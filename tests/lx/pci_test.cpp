// PCI configuration space and the registry over a fake sysfs tree.
#include <gtest/gtest.h>

#include <filesystem>

#include "hw/hw.h"
#include "lx/lx.h"
#include "tests/lx/fake_tree.h"

namespace {

using pci_test = lx_test;

pci_site site(unsigned bus, unsigned devfn) {
    pci_site s{};
    s.bus = build_uint(bus);
    s.dev = build_uint(devfn);
    return s;
}

TEST_F(pci_test, RegistryIsFunctionZeroInBusThenDeviceOrder) {
    add_function(0, 1, 0, 0, 0x1111, 0x0001);
    add_function(0, 0, 0x1f, 0, 0x2222, 0x0002);
    add_function(0, 0, 2, 0, 0x3333, 0x0003);
    add_function(0, 0, 2, 1, 0x4444, 0x0004);  // function 1: never registered
    add_function(0, 0, 3, 2, 0x5555, 0x0005);  // no function 0 at all
    add_function(1, 0, 0, 0, 0x6666, 0x0006);  // another domain: no site can name it
    std::filesystem::create_directories(sysfs() + "/bus/pci/devices/junk");
    pcibios_id id{};
    ASSERT_EQ(pciBiosPresent(&id), 1);
    EXPECT_EQ(id.lastbus, 1);
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_EQ(pciRegisterDevs(), 3);
        EXPECT_EQ(pciDevCount(), 3);
        pci_site want[] = {site(0, 0x10), site(0, 0xF8), site(1, 0)};
        for (uint16_t i = 0; i < 3; ++i) {
            EXPECT_EQ(pciGetSite(i).bus, want[i].bus);
            EXPECT_EQ(pciGetSite(i).dev, want[i].dev);
        }
        EXPECT_EQ(pciGetSite(3).bus | pciGetSite(3).dev, 0);
    }
    EXPECT_EQ(pciReadConfigWord(pciGetSite(1), 0), 0x2222);
    pci_site found{};
    EXPECT_EQ(pciFindDevice(&found, 0x0004, 0x4444, 0), 1);
    EXPECT_EQ(found.dev, 0x11);
    EXPECT_EQ(pciFindDevice(&found, 0x0004, 0x4444, 1), 0);
}

TEST_F(pci_test, RegistryStopsAtOneHundred) {
    for (unsigned bus = 0; bus < 4; ++bus)
        for (unsigned dev = 0; dev < 32; ++dev) add_function(0, bus, dev, 0, 0x1000, uint16_t(bus << 8 | dev));
    ASSERT_EQ(pciBiosPresent(nullptr), 1);
    EXPECT_EQ(pciRegisterDevs(), 100);
    EXPECT_EQ(pciGetSite(99).bus, 3);
    EXPECT_EQ(pciGetSite(99).dev, 3 << 3);
    EXPECT_EQ(pciGetSite(100).dev, 0);
}

TEST_F(pci_test, WithoutPciBusNothingIsAccessed) {
    ASSERT_EQ(pciBiosPresent(nullptr), 0);
    add_function(0, 0, 1, 0, 0x1234, 0x5678);
    // The bus appeared only after the check: still nothing until asked again.
    EXPECT_EQ(pciRegisterDevs(), 0);
    EXPECT_EQ(pciReadConfigWord(site(0, 8), 0), 0xFFFF);
    EXPECT_EQ(pciReadConfigDword(site(0, 8), 0), 0xFFFFFFFFu);
    EXPECT_EQ(pciWriteConfigWord(site(0, 8), 4, 0), 0);
    EXPECT_EQ(pciFindDevice(nullptr, 0x5678, 0x1234, 0), 0);
    EXPECT_EQ(pciDevCount(), 0);
    EXPECT_EQ(pciGetSite(0).dev, 0);
}

// One access of the width at any offset, as the kernel's file takes it; what
// cannot be that access (beyond the file, an absent function) reads as all
// ones and writes as failure without touching the file.  Extended space is
// there where the file has it.
TEST_F(pci_test, ConfigAccessAtAnyOffsetAndWidth) {
    std::string cfg = add_function(0, 0, 4, 0, 0x1234, 0x11e8, 4096);
    write_file(cfg, {0x10, 0x20, 0x30, 0x40, 0x50}, 0x40);
    write_file(cfg, {0xaa, 0xbb, 0xcc, 0xdd}, 0xffc);
    ASSERT_EQ(pciBiosPresent(nullptr), 1);
    pci_site s = site(0, 0x20), absent = site(0, 0x28);
    struct {
        uint16_t reg;
        int width;
        uint32_t want;
    } reads[] = {
        {0, 4, 0x11e81234u},    {2, 2, 0x11e8},          {0x43, 1, 0x40},     {0x40, 4, 0x40302010u},
        {0x41, 2, 0x3020},      {0x41, 4, 0x50403020u},  {0x0f, 1, 0},        {0xffc, 4, 0xddccbbaau},
        {0xffe, 4, 0xFFFFFFFFu}, {0x1000, 1, 0xFF},
    };
    for (const auto& r : reads) {
        uint32_t got = r.width == 1 ? pciReadConfigByte(s, r.reg)
                       : r.width == 2 ? pciReadConfigWord(s, r.reg)
                                      : pciReadConfigDword(s, r.reg);
        EXPECT_EQ(got, r.want) << std::hex << r.reg << " width " << r.width;
    }
    EXPECT_EQ(pciReadConfigByte(absent, 0), 0xFF);

    EXPECT_EQ(pciWriteConfigDword(s, 0x48, 0xA1B2C3D4), 1);
    EXPECT_EQ(pciWriteConfigWord(s, 0x4E, 0xBEEF), 1);
    EXPECT_EQ(pciWriteConfigByte(s, 0x4D, 0x77), 1);
    EXPECT_EQ(pciWriteConfigWord(s, 0x51, 0x1122), 1);
    EXPECT_EQ(pciWriteConfigDword(s, 0x56, 0x33445566), 1);
    EXPECT_EQ(pciWriteConfigDword(s, 0xffe, 0xFFFFFFFF), 0);
    EXPECT_EQ(pciWriteConfigDword(absent, 0x48, 1), 0);
    EXPECT_EQ(read_file(cfg, 0x48, 20), (std::vector<uint8_t>{0xD4, 0xC3, 0xB2, 0xA1, 0, 0x77, 0xEF, 0xBE, 0,
                                                              0x22, 0x11, 0, 0, 0, 0x66, 0x55, 0x44, 0x33, 0, 0}));
    EXPECT_EQ(read_file(cfg, 0xffc, 4), (std::vector<uint8_t>{0xaa, 0xbb, 0xcc, 0xdd}));
}

}  // namespace
