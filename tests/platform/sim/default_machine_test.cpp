// The layout of the built-in default machine.
#include "kavrin/zelkor_ids.h"
#include "sim_fixture.h"

using namespace simtest;

namespace {
uint32_t id(sim::Machine& m, int bus, int dev, int fn) { return cfg_read(m, bus, dev, fn, 0, 4); }
}  // namespace

TEST(DefaultMachine, Layout) {
    auto m = sim::build_default_machine();
    EXPECT_EQ(m->ram_size(), 32u << 20);
    // Host bridge of another vendor at device 0.
    EXPECT_NE(id(*m, 0, 0, 0) & 0xFFFF, VENDOR_ID);
    EXPECT_EQ(cfg_read(*m, 0, 0, 0, 0x08, 4) >> 8, 0x060000u);
    // A multi-function device of another vendor with a function 1.
    EXPECT_EQ(cfg_read(*m, 0, 7, 0, 0x0E, 1) & 0x80, 0x80u);
    EXPECT_NE(id(*m, 0, 7, 1), 0xFFFFFFFFu);
    EXPECT_NE(id(*m, 0, 7, 1) & 0xFFFF, VENDOR_ID);
    // A bridge to bus 1 with one device; bus 1 is the last.
    EXPECT_EQ(cfg_read(*m, 0, 0x1E, 0, 0x0E, 1), 0x01u);
    EXPECT_EQ(cfg_read(*m, 0, 0x1E, 0, 0x19, 1), 1u);
    EXPECT_EQ(m->last_bus(), 1);
    int on_bus1 = 0;
    for (int dev = 0; dev < 32; dev++) on_bus1 += id(*m, 1, dev, 0) != 0xFFFFFFFF;
    EXPECT_EQ(on_bus1, 1);
}

TEST(DefaultMachine, MakersBoardsInScanOrder) {
    auto m = sim::build_default_machine();
    // The scan order of the registry: the maker's first device is the TesselR3.
    std::vector<int> makers;
    for (int bus = 0; bus <= m->last_bus(); bus++)
        for (int dev = 0; dev < 32; dev++)
            if ((id(*m, bus, dev, 0) & 0xFFFF) == VENDOR_ID) makers.push_back(bus << 5 | dev);
    ASSERT_EQ(makers.size(), 3u);
    EXPECT_EQ(id(*m, 0, makers[0], 0) >> 16, DEVICE_ID_TESSEL_CFG);
    EXPECT_EQ(id(*m, 0, makers[2], 0), DEVICE_ID_PARVEL);
    // The TesselR3's EEPROM makes BAR2 as large as its 1 MiB of SRAM.
    uint32_t bar2 = cfg_read(*m, 0, makers[0], 0, 0x18, 4);
    cfg_write(*m, 0, makers[0], 0, 0x18, 0xFFFFFFFF, 4);
    EXPECT_EQ(cfg_read(*m, 0, makers[0], 0, 0x18, 4) & ~0xFu, 0xFFF00000u);
    cfg_write(*m, 0, makers[0], 0, 0x18, bar2, 4);
    // Every BAR the boards have is assigned and decoded.
    for (int dev : makers) {
        EXPECT_EQ(cfg_read(*m, 0, dev, 0, 0x04, 2) & 3, 3u);
        EXPECT_NE(cfg_read(*m, 0, dev, 0, 0x10, 4) & ~0xFu, 0u);
        EXPECT_GE(cfg_read(*m, 0, dev, 0, 0x14, 4) & ~3u, 0x1000u);
    }
}

TEST(DefaultMachine, PresetFaultsReachTheBuild) {
    sim::Faults f;
    f.many_devices = true;
    f.no_pci_bios = true;
    auto m = sim::build_default_machine(f);
    EXPECT_TRUE(m->faults().no_pci_bios);
    EXPECT_GT(m->last_bus(), 1);
}
