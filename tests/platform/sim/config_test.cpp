// Configuration mechanism #1, BAR sizing and decoding, multi-function
// devices and the bridge to bus 1.
#include "sim_fixture.h"

using namespace simtest;

TEST(Mechanism1, ReadsEveryWidthAtEveryByteLane) {
    auto m = build(SMALL);
    EXPECT_EQ(cfg_read(*m, 0, 5, 0, 0x00, 4), 0x00503333u);
    EXPECT_EQ(cfg_read(*m, 0, 5, 0, 0x02, 2), 0x0050u);
    EXPECT_EQ(cfg_read(*m, 0, 5, 0, 0x01, 1), 0x33u);
    EXPECT_EQ(cfg_read(*m, 0, 5, 0, 0x08, 1), 7u);        // revision
    EXPECT_EQ(cfg_read(*m, 0, 5, 0, 0x3D, 1), 1u);        // interrupt pin
    EXPECT_EQ(cfg_read(*m, 0, 5, 0, 0x3C, 1), 11u);       // line the firmware gave
    EXPECT_EQ(cfg_read(*m, 0, 9, 0, 0x00, 4), 0xFFFFFFFFu);  // no device
    EXPECT_EQ(cfg_read(*m, 0, 9, 0, 0x00, 2), 0xFFFFu);
    // The address register reads back with its reserved low bits clear.
    m->io_write(0xCF8, 0x80002813u, 4);
    EXPECT_EQ(m->io_read(0xCF8, 4), 0x80002810u);
    // Without the enable bit the data port is an ordinary, unclaimed port.
    m->io_write(0xCF8, 0x00002800u, 4);
    EXPECT_EQ(m->io_read(0xCFC, 4), 0xFFFFFFFFu);
}

TEST(Mechanism1, WritesHonourReadOnlyAndWriteOneToClearBits) {
    auto m = build(SMALL);
    cfg_write(*m, 0, 5, 0, 0x00, 0, 4);  // identifiers are read-only
    EXPECT_EQ(cfg_read(*m, 0, 5, 0, 0x00, 4), 0x00503333u);
    cfg_write(*m, 0, 5, 0, 0x3C, 0x5, 1);  // interrupt line is writable
    EXPECT_EQ(cfg_read(*m, 0, 5, 0, 0x3C, 1), 5u);
    cfg_write(*m, 0, 5, 0, 0x3E, 0xABCD, 2);  // beyond the header: read-only zero
    EXPECT_EQ(cfg_read(*m, 0, 5, 0, 0x3C, 4), 0x00000105u);

    sim::PciFunction* f = m->function_at(0, 5, 0);
    ASSERT_TRUE(f);
    f->config()[0x07] = 0x30;  // status: two error bits set by the "hardware"
    cfg_write(*m, 0, 5, 0, 0x06, 0x1000, 2);  // writing one clears only that bit
    EXPECT_EQ(cfg_read(*m, 0, 5, 0, 0x07, 1), 0x20u);
}

TEST(Bars, SizingByWritingAllOnes) {
    auto m = build(SMALL);
    struct { int reg; uint32_t sized; } cases[] = {
        {0x10, 0xFFFFF000u},  // 4K memory
        {0x14, 0xFFFFFFC1u},  // 64 ports, I/O type bit
        {0x18, 0xFFF00008u},  // 1M prefetchable memory
        {0x1C, 0x00000000u},  // no BAR
    };
    for (auto& c : cases) {
        uint32_t old = cfg_read(*m, 0, 5, 0, c.reg, 4);
        cfg_write(*m, 0, 5, 0, c.reg, 0xFFFFFFFF, 4);
        EXPECT_EQ(cfg_read(*m, 0, 5, 0, c.reg, 4), c.sized) << std::hex << c.reg;
        cfg_write(*m, 0, 5, 0, c.reg, old, 4);
        EXPECT_EQ(cfg_read(*m, 0, 5, 0, c.reg, 4), old);
    }
}

TEST(Bars, FirmwareAssignsAlignedBarsAndEnablesDecoding) {
    auto m = build(SMALL);
    uint32_t mem = cfg_read(*m, 0, 5, 0, 0x10, 4), io = cfg_read(*m, 0, 5, 0, 0x14, 4);
    uint32_t big = cfg_read(*m, 0, 5, 0, 0x18, 4) & ~0xFu;
    EXPECT_GE(mem, 0xE0000000u);
    EXPECT_EQ(mem & 0xFFF, 0u);
    EXPECT_EQ(big & 0xFFFFF, 0u);
    EXPECT_EQ(io & 1, 1u);
    EXPECT_GE(io & ~3u, 0x1000u);
    EXPECT_EQ((io & ~3u) % 64, 0u);
    EXPECT_EQ(cfg_read(*m, 0, 5, 0, 0x04, 2) & 3, 3u);  // memory and I/O decoding on
    // The BARs answer: a plain device's BAR holds what is written.
    m->mem_write(mem + 8, 0x12345678, 4);
    EXPECT_EQ(m->mem_read(mem + 8, 4), 0x12345678u);
    m->io_write(uint16_t((io & ~3u) + 2), 0xBEEF, 2);
    EXPECT_EQ(m->io_read(uint16_t((io & ~3u) + 2), 2), 0xBEEFu);
    // No two BARs of the machine overlap.
    uint32_t other = cfg_read(*m, 1, 2, 0, 0x10, 4);
    EXPECT_TRUE(other + 0x10000 <= mem || mem + 0x1000 <= other);
}

TEST(Bars, DecodingFollowsCommandAndMovedBars) {
    auto m = build(SMALL);
    uint32_t mem = cfg_read(*m, 0, 5, 0, 0x10, 4);
    m->mem_write(mem, 0xA5A5A5A5, 4);
    cfg_write(*m, 0, 5, 0, 0x04, 0x0001, 2);  // memory decoding off
    EXPECT_EQ(m->mem_read(mem, 4), 0xFFFFFFFFu);
    cfg_write(*m, 0, 5, 0, 0x04, 0x0003, 2);
    EXPECT_EQ(m->mem_read(mem, 4), 0xA5A5A5A5u);
    cfg_write(*m, 0, 5, 0, 0x10, 0xF0000000, 4);  // moved
    EXPECT_EQ(m->mem_read(mem, 4), 0xFFFFFFFFu);
    EXPECT_EQ(m->mem_read(0xF0000000, 4), 0xA5A5A5A5u);
}

TEST(Bars, OverlappingBarsHaveOneOwnerAndTheOtherTakesOverWhenFree) {
    auto m = build(SMALL);
    uint32_t a = cfg_read(*m, 0, 5, 0, 0x10, 4);  // 4K
    uint32_t b = cfg_read(*m, 1, 2, 0, 0x10, 4);  // 64K
    m->mem_write(a, 0xAAAA, 4);
    m->mem_write(b, 0xBBBB, 4);
    cfg_write(*m, 1, 2, 0, 0x10, a & 0xFFFF0000u, 4);  // 1:2.0 moved over 0:5.0
    EXPECT_EQ(m->mem_read(a, 4), 0xAAAAu);
    cfg_write(*m, 0, 5, 0, 0x10, 0xF0000000, 4);  // 0:5.0 leaves
    EXPECT_EQ(m->mem_read(a & 0xFFFF0000u, 4), 0xBBBBu);
    EXPECT_EQ(m->mem_read(0xF0000000, 4), 0xAAAAu);
}

// A function with two 4K memory BARs that counts how often the machine
// tells it what they decode.
class DecodeCounter final : public sim::PciFunction {
public:
    DecodeCounter() {
        init_header(0x5555, 0x0060, 0x068000, 0);
        set_bar(0, {sim::BarDesc::Mem, 0x1000});
        set_bar(1, {sim::BarDesc::Mem, 0x1000});
    }
    sim::Region* bar_region(int i) override { return &regions_[i]; }
    void on_decode_change(int, bool, uint32_t) override { changes++; }
    int changes = 0;

private:
    struct Ram final : sim::Region {
        uint32_t word = 0;
        uint32_t read(uint32_t, int) override { return word; }
        void write(uint32_t, uint32_t v, int) override { word = v; }
    } regions_[2];
};
SIM_DEVICE_KIND("decode_counter", [](const sim::DeviceLine&, std::string*) {
    return std::unique_ptr<sim::PciFunction>(new DecodeCounter);
});

TEST(Bars, AFunctionWithSeveralClashingBarsCostsTheSameOnEveryWrite) {
    auto m = build("ram 4M\n"
                   "device 0:5.0 plain vendor=0x3333 device=0x0050 bar0=mem:64K\n"
                   "device 0:6.0 decode_counter\n");
    auto* counter = static_cast<DecodeCounter*>(m->function_at(0, 6, 0));
    ASSERT_TRUE(counter);
    uint32_t a = cfg_read(*m, 0, 5, 0, 0x10, 4);
    m->mem_write(a, 0xAAAA, 4);
    // Both of 0:6.0's BARs moved into 0:5.0's range: both lose.
    cfg_write(*m, 0, 6, 0, 0x10, a, 4);
    cfg_write(*m, 0, 6, 0, 0x14, a + 0x1000, 4);
    EXPECT_EQ(m->mem_read(a, 4), 0xAAAAu);
    // Every later configuration write to the winner re-decodes the loser
    // once: its two BARs hear of it twice, however many writes came before.
    for (int i = 0; i < 40; i++) {
        counter->changes = 0;
        cfg_write(*m, 0, 5, 0, 0x04, 0x0002, 2);
        ASSERT_EQ(counter->changes, 2) << "write " << i;
    }
    // When the winner leaves, both BARs answer.
    cfg_write(*m, 0, 5, 0, 0x10, 0xF0000000, 4);
    m->mem_write(a, 0x1111, 4);
    m->mem_write(a + 0x1000, 0x2222, 4);
    EXPECT_EQ(m->mem_read(a, 4), 0x1111u);
    EXPECT_EQ(m->mem_read(a + 0x1000, 4), 0x2222u);
    EXPECT_EQ(m->mem_read(0xF0000000, 4), 0xAAAAu);
}

TEST(Topology, MultiFunctionDeviceAndBridgeToBus1) {
    auto m = build(SMALL);
    EXPECT_EQ(cfg_read(*m, 0, 3, 0, 0x0E, 1) & 0x80, 0x80u);  // multi-function bit
    EXPECT_EQ(cfg_read(*m, 0, 3, 1, 0x00, 4), 0x00312222u);
    EXPECT_EQ(cfg_read(*m, 0, 3, 2, 0x00, 4), 0xFFFFFFFFu);
    EXPECT_EQ(cfg_read(*m, 0, 5, 0, 0x0E, 1), 0x00u);
    // The bridge: type 1 header, numbered by the firmware.
    EXPECT_EQ(cfg_read(*m, 0, 0x1F, 0, 0x0E, 1), 0x01u);
    EXPECT_EQ(cfg_read(*m, 0, 0x1F, 0, 0x18, 4) & 0xFFFFFF, 0x010100u);
    EXPECT_EQ(m->last_bus(), 1);
    EXPECT_EQ(cfg_read(*m, 1, 2, 0, 0x00, 4), 0x01204444u);
    EXPECT_EQ(cfg_read(*m, 2, 2, 0, 0x00, 4), 0xFFFFFFFFu);
    // Bus 1 is reached through the bridge's registers: renumbered, it moves.
    cfg_write(*m, 0, 0x1F, 0, 0x19, 0x05, 1);
    cfg_write(*m, 0, 0x1F, 0, 0x1A, 0x05, 1);
    EXPECT_EQ(cfg_read(*m, 1, 2, 0, 0x00, 4), 0xFFFFFFFFu);
    EXPECT_EQ(cfg_read(*m, 5, 2, 0, 0x00, 4), 0x01204444u);
}

TEST(Faults, DeviceThatAnswersAllOnes) {
    auto m = build(SMALL);
    uint32_t mem = cfg_read(*m, 0, 5, 0, 0x10, 4);
    m->mem_write(mem, 0x1234, 4);
    m->faults().all_ones_site = 0 << 8 | 5 << 3 | 0;
    EXPECT_EQ(cfg_read(*m, 0, 5, 0, 0x00, 4), 0xFFFFFFFFu);
    EXPECT_EQ(m->mem_read(mem, 4), 0xFFFFFFFFu);
    m->mem_write(mem, 0, 4);  // dropped
    EXPECT_EQ(cfg_read(*m, 0, 3, 0, 0x00, 4), 0x00302222u);  // others unaffected
    m->faults().all_ones_site = -1;
    EXPECT_EQ(m->mem_read(mem, 4), 0x1234u);
}
