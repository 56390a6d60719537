// The realization on the simulated PC itself: the PCI BIOS makes real
// configuration cycles, so the order of the two word accesses of a double
// word shows in the port trace at 0xCF8/0xCFC.
#include <gtest/gtest.h>

#include "hw/hw.h"
#include "platform/dos16m/dos16m_test.h"
#include "platform/sim/sim.h"

namespace {

using sim::Cycle;
using sim::Space;

class OnMachine : public ::testing::Test {
protected:
    void SetUp() override {
        sim::set_machine(sim::build_default_machine());
        dos16m_test::reset();
        m = &sim::machine();
        ASSERT_EQ(pciBiosPresent(nullptr), 1);
    }
    void TearDown() override { sim::set_machine(nullptr); }
    // The configuration-port cycles of the trace.
    std::vector<Cycle> config_cycles() {
        std::vector<Cycle> out;
        for (const Cycle& c : m->trace())
            if (c.space == Space::Io && c.addr >= 0xCF8 && c.addr <= 0xCFF) out.push_back(c);
        m->clear_trace();
        return out;
    }
    sim::Machine* m = nullptr;
};

constexpr uint32_t address(uint16_t bus, uint16_t devfn, uint16_t reg) {
    return 0x80000000u | uint32_t(bus) << 16 | uint32_t(devfn) << 8 | (reg & 0xFC);
}

TEST_F(OnMachine, ConfigDoubleWordIsTwoWordCyclesHighFirstOnReadLowFirstOnWrite) {
    pci_site s{};  // bus 0, device 0: the host bridge of the default machine
    m->trace_on(true);
    uint32_t id = pciReadConfigDword(s, 0);
    EXPECT_EQ(id, 0x01007E11u);
    std::vector<Cycle> got = config_cycles();
    ASSERT_EQ(got.size(), 4u);
    EXPECT_TRUE(got[0].write && got[0].addr == 0xCF8 && got[0].width == 4);
    EXPECT_EQ(got[0].value, address(0, 0, 2));
    EXPECT_TRUE(!got[1].write && got[1].addr == 0xCFE && got[1].width == 2);
    EXPECT_EQ(got[1].value, 0x0100u);
    EXPECT_TRUE(got[2].write && got[2].addr == 0xCF8);
    EXPECT_TRUE(!got[3].write && got[3].addr == 0xCFC && got[3].width == 2);
    EXPECT_EQ(got[3].value, 0x7E11u);

    // The interrupt-line register of the bridge's network controller, as a
    // double word at 0x3C: the low word goes first.
    pci_site nic{};
    nic.bus = 1;
    EXPECT_EQ(pciWriteConfigDword(nic, 0x3C, 0x0000010B), 1);
    got = config_cycles();
    ASSERT_EQ(got.size(), 4u);
    EXPECT_TRUE(got[1].write && got[1].addr == 0xCFC && got[1].width == 2);
    EXPECT_EQ(got[1].value, 0x010Bu);
    EXPECT_TRUE(got[3].write && got[3].addr == 0xCFE && got[3].width == 2);
    EXPECT_EQ(got[3].value, 0x0000u);
    EXPECT_EQ(pciReadConfigByte(nic, 0x3C), 0x0B);
}

TEST_F(OnMachine, RegistryFindsFunctionZeroOfEachDevice) {
    build_uint n = pciRegisterDevs();
    ASSERT_GE(n, 4);
    // Bus 0 in device order, then bus 1; 0:7.1 (a second function) is not one.
    EXPECT_EQ(pciGetSite(0).dev, 0x00);
    EXPECT_EQ(pciGetSite(1).dev, 0x07 << 3);
    for (build_uint i = 0; i < n; ++i) EXPECT_EQ(pciGetSite(i).dev & 7, 0) << i;
    EXPECT_EQ(pciGetSite(uint16_t(n - 1)).bus, 1);
}

}  // namespace
