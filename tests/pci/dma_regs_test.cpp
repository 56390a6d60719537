// The TesselR3's DMA registers behind local space 0, the local-bus window,
// and the register writes of a DMA start, as the bus cycles show them.
#include <functional>

#include "tests/pci/chip_fixture.h"

namespace {

// Differs from local 0x10000000, where the boards' EEPROM images point local space 0, so reaching
// the DMA registers here means moving the remap register (0x04) for the length of the access.
constexpr uint32_t REGBASE = 0x30000000;

class DmaRegs : public ChipTest {
protected:
    // Physical address of the 512-byte register window, found by opening it.
    uint32_t window_phys() {
        // GetDmaPtr fills this and FreeDmaPtr needs the same one back. The window is closed again
        // before returning, so only the number is kept: callers use it to pick register cycles out
        // of the trace, not to access memory.
        loc l;
        far_ptr p = GetDmaPtr(site(Board::TesselR3), REGBASE, &l);
        EXPECT_FALSE(is_null(p));
        uint32_t phys = pmiGetPhysicalAddress(p);
        FreeDmaPtr(site(Board::TesselR3), &l);
        return phys;
    }
    // Memory cycles of the trace inside [base, base + len): offset, write, value.
    std::vector<RtrCycle> mem_cycles(uint32_t base, uint32_t len, int* widths_not_4 = nullptr) {
        // The range is half-open: with len 0x200, offset 0x1FF is kept and 0x200 is not. The width
        // counter is only ever incremented, so the caller must start it at zero.
        std::vector<RtrCycle> out;
        for (const sim::Cycle& c : machine().trace()) {
            if (c.space != sim::Space::Mem || c.addr < base || c.addr >= base + len) continue;
            if (widths_not_4 && c.width != 4) ++*widths_not_4;
            out.push_back({uint16_t(c.addr - base), c.write, c.value});
        }
        return out;
    }
    // Values come back in bus order with reads left out, so for a save-change-restore access the
    // first entry is the temporary value and the last is the restored one.
    std::vector<uint32_t> writes_to(Board b, uint16_t reg) {
        std::vector<uint32_t> v;
        for (const RtrCycle& c : rtr_cycles(b, reg))
            if (c.write) v.push_back(c.value);
        return v;
    }
};

// One access to run under the trace; what becomes part of the test's name, so it must be unique
// and hold only letters, digits and underscores.
struct RegAccess {
    const char* what;
    std::function<void(pci_site)> run;
};

class DmaRegAccess : public DmaRegs, public testing::WithParamInterface<RegAccess> {};

TEST_P(DmaRegAccess, SavesChangesAndRestoresRtr04And18) {
    const Board b = Board::TesselR3;
    uint32_t busdesc = rtr(b, 0x18), remap = rtr(b, 0x04);
    // Found before the trace starts: opening the window touches the same two registers and would
    // spoil the counts of exactly two writes each.
    uint32_t win = window_phys();
    trace();
    GetParam().run(site(b));
    auto w18 = writes_to(b, 0x18);
    auto w04 = writes_to(b, 0x04);
    ASSERT_EQ(w18.size(), 2u);
    // Only the low byte is replaced: a descriptor of 0x12345678 would be written as 0x1234560B.
    EXPECT_EQ(w18[0], (busdesc & 0xFFFFFF00) | 0x0B);
    EXPECT_EQ(w18[1], busdesc);
    ASSERT_EQ(w04.size(), 2u);
    EXPECT_EQ(w04[1], remap);
    // Exactly one 32-bit cycle to the register block, made while both
    // registers held their temporary values.
    int odd_widths = 0;
    EXPECT_EQ(mem_cycles(win, 0x200, &odd_widths).size(), 1u);
    EXPECT_EQ(odd_widths, 0);
    // The index i counts every cycle in the trace, I/O and memory alike, so the three positions
    // can be compared. Each keeps its last match; if the restoring write never came, restored
    // would stay 0 and the second comparison would fail.
    size_t changed = 0, cycle_at = 0, restored = 0, i = 0;
    uint16_t io = iobase(b);
    for (const sim::Cycle& c : machine().trace()) {
        if (c.space == sim::Space::Io && c.write && c.addr == io + 0x04u && c.value != remap) changed = i;
        if (c.space == sim::Space::Mem && c.addr >= win && c.addr < win + 0x200) cycle_at = i;
        if (c.space == sim::Space::Io && c.write && c.addr == io + 0x18u && c.value == busdesc) restored = i;
        ++i;
    }
    EXPECT_LT(changed, cycle_at);
    EXPECT_LT(cycle_at, restored);
    machine().trace_on(false);
    EXPECT_EQ(rtr(b, 0x18), busdesc);
    EXPECT_EQ(rtr(b, 0x04), remap);
}

INSTANTIATE_TEST_SUITE_P(
    ReadsAndWrites, DmaRegAccess,
    testing::Values(RegAccess{"read_cmd_status", [](pci_site s) { devTesselR3ReadDmaDword(s, REGBASE, 0x128); }},
                    RegAccess{"read_ch1_mode", [](pci_site s) { devTesselR3ReadDmaDword(s, REGBASE, 0x114); }},
                    RegAccess{"write_arbitration",
                              [](pci_site s) { devTesselR3WriteDmaDword(s, REGBASE, 0x12C, 0x5A5A0000); }}),
    [](const testing::TestParamInfo<RegAccess>& i) { return std::string(i.param.what); });

// Each call opens and releases its own window, so the value has to survive in the chip's register
// between the two.
TEST_F(DmaRegs, RegisterValueRoundTripsThroughTheWindow) {
    devTesselR3WriteDmaDword(site(Board::TesselR3), REGBASE, 0x104, 0x00123450);
    EXPECT_EQ(devTesselR3ReadDmaDword(site(Board::TesselR3), REGBASE, 0x104), 0x00123450u);
}

// A window that cannot be made leaves both registers as they were and
// touches no memory.
TEST_F(DmaRegs, RefusedWindowPutsBothRegistersBack) {
    const Board b = Board::TesselR3;
    uint32_t busdesc = rtr(b, 0x18), remap = rtr(b, 0x04);
    // Each call reports refusal in its own way: 0 from the read and the DMA start, a null pointer
    // from the local window. The write returns nothing, so only the trace and the two registers
    // can show it.
    struct {
        const char* what;
        std::function<void()> run;
    } cases[] = {
        {"read", [&] { EXPECT_EQ(devTesselR3ReadDmaDword(site(b), REGBASE, 0x128), 0u); }},
        {"write", [&] { devTesselR3WriteDmaDword(site(b), REGBASE, 0x104, 0x1234); }},
        {"dma start", [&] { EXPECT_EQ(devTesselR3Dma(site(b), REGBASE, 0, 0x1C3, descrblk{1, 2, 3, 4}), 0); }},
        {"local window", [&] {
             loc l;
             EXPECT_TRUE(is_null(devGetLocPtr(site(b), 0x10000000, 16, &l)));
         }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Armed afresh for each case with 1 and disarmed with 0 right after the call, so the
        // failure hits only the call being tested.
        machine().faults().fail_nth_alloc(sim::ALLOC_DESCRIPTOR, 1);
        trace();
        c.run();
        machine().faults().fail_nth_alloc(sim::ALLOC_DESCRIPTOR, 0);
        for (const sim::Cycle& cy : machine().trace()) EXPECT_NE(cy.space, sim::Space::Mem) << std::hex << cy.addr;
        machine().trace_on(false);
        EXPECT_EQ(rtr(b, 0x18), busdesc);
        EXPECT_EQ(rtr(b, 0x04), remap);
    }
}

TEST_F(DmaRegs, NestedLocalWindowsReleasedInReverseRestoreRemap) {
    const Board b = Board::TesselR3;
    uint32_t remap = rtr(b, 0x04);
    loc outer, inner;
    far_ptr p1 = devGetLocPtr(site(b), 0x10000000, 16, &outer);
    // REGBASE lies outside the 1 MiB that the outer window's mapping covers, so the remap register
    // must move while the outer window is still open. That is why the inner one is released first.
    far_ptr p2 = devGetLocPtr(site(b), REGBASE, 16, &inner);
    ASSERT_FALSE(is_null(p1));
    ASSERT_FALSE(is_null(p2));
    devFreeLocPtr(site(b), &inner);
    devFreeLocPtr(site(b), &outer);
    EXPECT_EQ(rtr(b, 0x04), remap);
}

// A one-descriptor chain in RAM at 0x00100000 for the chained starts: 16
// bytes from 0x00100100 to local 0x10000000, end of chain.
void put_chain(sim::Machine& m) {
    // Same order as descrblk: source, destination, count, next pointer. The words land at
    // 0x00100000, 0x00100004, 0x00100008 and 0x0010000C.
    const uint32_t d[4] = {0x00100100, 0x10000000, 0x10, DESCR_END_OF_CHAIN};
    for (int i = 0; i < 4; ++i) m.mem_write(0x00100000 + 4 * i, d[i], 4);
}

// Mode first, then (single transfers only) addresses and count, then the
// descriptor pointer; the go bits are read, ORed in and written back last.
TEST_F(DmaRegs, TesselR3StartWritesRegistersInOrder) {
    // Channel 1's registers sit 0x14 above channel 0's: mode at 0x114 against 0x100, descriptor
    // pointer at 0x124 against 0x110. Both share 0x128, where channel 0 uses 0x3 and channel 1 the
    // same bits shifted up by eight, 0x300. The value given for the read entry is never compared.
    struct {
        uint16_t chan;
        uint32_t mode;
        std::vector<RtrCycle> expected;
    } cases[] = {
        {0, 0x1C3, {{0x100, true, 0x1C3}, {0x104, true, 0x00100000}, {0x108, true, 0x10000000},
                    {0x10C, true, 0x10}, {0x110, true, 0}, {0x128, false, 0}, {0x128, true, 0x3}}},
        {1, 0x3C3, {{0x114, true, 0x3C3}, {0x124, true, 0x00100001}, {0x128, false, 0}, {0x128, true, 0x300}}},
    };
    uint32_t win = window_phys();
    put_chain(machine());
    for (auto& c : cases) {
        SCOPED_TRACE(c.chan);
        // A chained start gets the chain's address, 0x00100000, with bit 0 set; a single transfer
        // gets 0, which the first case expects to see written to 0x110.
        descrblk blk = {0x00100000, 0x10000000, 0x10, c.mode & DMA_MODE_CHAINED ? 0x00100001u : 0u};
        trace();
        ASSERT_EQ(devTesselR3Dma(site(Board::TesselR3), REGBASE, c.chan, c.mode, blk), 1);
        auto got = mem_cycles(win, 0x200);
        // Must stop the test on a mismatch, since the loop below indexes both lists by the same i.
        ASSERT_EQ(got.size(), c.expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].reg, c.expected[i].reg) << i;
            EXPECT_EQ(got[i].write, c.expected[i].write) << i;
            // The go bits are ORed into what the status register held.
            if (!got[i].write) continue;
            // Only the go bits are required: for channel 1, a written 0x1311 would pass because
            // 0x1311 & 0x300 is 0x300.
            if (got[i].reg == 0x128) {
                EXPECT_EQ(got[i].value & c.expected[i].value, c.expected[i].value);
            } else {
                EXPECT_EQ(got[i].value, c.expected[i].value) << i;
            }
        }
    }
}

// This chip's DMA registers are among its runtime registers, so the start shows up as I/O cycles
// and needs no register window or REGBASE. The final pair of 0xA8 entries is the status read
// followed by its write-back.
TEST_F(DmaRegs, TesselSdStartWritesRuntimeRegistersInOrder) {
    const Board b = Board::TesselSD;
    struct {
        uint32_t mode;
        std::vector<uint16_t> regs;
    } cases[] = {
        {0x1C3, {0x94, 0x98, 0x9C, 0xA0, 0xA4, 0xA8, 0xA8}},
        {0x3C3, {0x94, 0xA4, 0xA8, 0xA8}},
    };
    put_chain(machine());
    for (auto& c : cases) {
        SCOPED_TRACE(c.mode);
        trace();
        uint32_t descr = c.mode & DMA_MODE_CHAINED ? 0x00100001u : 0u;
        ASSERT_EQ(devTesselSdDma(site(b), c.mode, descrblk{0x00100000, 0x10000000, 0x10, descr}), 1);
        std::vector<uint16_t> regs;
        std::vector<RtrCycle> cycles;
        for (const RtrCycle& r : rtr_cycles(b))
            if (r.reg >= 0x94 && r.reg <= 0xB0) regs.push_back(r.reg), cycles.push_back(r);
        EXPECT_EQ(regs, c.regs);
        ASSERT_GE(cycles.size(), 2u);
        EXPECT_FALSE(cycles[cycles.size() - 2].write);
        EXPECT_EQ(cycles.back().value & 0x300u, 0x300u);
        EXPECT_EQ(cycles.front().value, c.mode);
    }
}

// The TesselR3 is the board that neither probe claims; each of the other two is claimed by its own
// probe alone.
TEST_F(DmaRegs, ChipIdentification) {
    struct {
        Board b;
        uint16_t sd, parvel;
    } cases[] = {{Board::TesselR3, 0, 0}, {Board::TesselSD, 1, 0}, {Board::Parvel, 0, 1}};
    for (auto& c : cases) {
        EXPECT_EQ(devTesselSdAreYou(site(c.b)), c.sd);
        EXPECT_EQ(devParvelAreYou(site(c.b)), c.parvel);
    }
}

}  // namespace
