// The serial EEPROM protocol as the control register's cycles show it.
#include <string>

#include "tests/pci/chip_fixture.h"

namespace {

// What the EEPROM saw on its wires: per chip-select session (a rise of chip
// select starts one), the data-in bit taken at each rising clock edge.
struct Wires {
    std::vector<std::string> sessions;
    // Whether each rising edge was followed at once by a read of the register.
    std::vector<bool> sampled_after_edge;
};

Wires decode(const std::vector<RtrCycle>& cycles) {
    Wires w;
    uint32_t prev = 0;
    bool have_prev = false;
    bool edge_pending = false;
    for (const RtrCycle& c : cycles) {
        if (!c.write) {
            if (edge_pending) w.sampled_after_edge.push_back(true);
            edge_pending = false;
            if (!have_prev) prev = c.value, have_prev = true;
            continue;
        }
        if (edge_pending) w.sampled_after_edge.push_back(false);
        edge_pending = false;
        uint32_t v = c.value;
        if (!(prev & EEPROM_CS) && (v & EEPROM_CS)) w.sessions.emplace_back();
        if ((v & EEPROM_CS) && !(prev & EEPROM_CLK) && (v & EEPROM_CLK) && !w.sessions.empty()) {
            w.sessions.back() += (v & EEPROM_DI) ? '1' : '0';
            edge_pending = true;
        }
        prev = v;
        have_prev = true;
    }
    return w;
}

class EepromBus : public ChipTest {};

TEST_F(EepromBus, WordReadSendsCommandThenSamplesAfterEachRisingEdge) {
    select(Board::TesselR3);
    trace();
    EepromReadWord(0x6C, 5);
    Wires w = decode(rtr_cycles(Board::TesselR3, 0x6C));
    ASSERT_EQ(w.sessions.size(), 1u);
    ASSERT_EQ(w.sessions[0].size(), 9u + 16u);
    EXPECT_EQ(w.sessions[0].substr(0, 9), "110000101");
    // The last 16 edges clock data out; each is followed by the sampling read.
    ASSERT_EQ(w.sampled_after_edge.size(), 25u);
    for (size_t i = 9; i < 25; ++i) EXPECT_TRUE(w.sampled_after_edge[i]) << "data bit " << i - 9;
}

TEST_F(EepromBus, WordWriteEnablesWritesPollsAndDisables) {
    select(Board::TesselR3);
    trace();
    ASSERT_EQ(EepromWriteWord(0x6C, 63, 0x8001), 1);
    Wires w = decode(rtr_cycles(Board::TesselR3, 0x6C));
    std::vector<std::string> expected = {
        "100110000",                            // write enable
        "101111111" "1000000000000001",         // write word 63, then the data MSB first
        "",                                     // chip select up again: busy/ready polls
        "100000000",                            // write disable
    };
    EXPECT_EQ(w.sessions, expected);
    EXPECT_EQ(EepromReadWord(0x6C, 63), 0x8001);
}

TEST_F(EepromBus, BusyPollGivesUpAfter2001Reads) {
    select(Board::TesselR3);
    machine().faults().eeprom_never_ready = true;
    trace();
    testing::internal::CaptureStdout();
    EXPECT_EQ(EepromWriteWord(0x6C, 0x2A, 0x1234), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "EepromWriteWord(): Busy timeout EEPROM addr:0x2a\n");
    auto cycles = rtr_cycles(Board::TesselR3, 0x6C);
    size_t last_write = 0;
    for (size_t i = 0; i < cycles.size(); ++i)
        if (cycles[i].write) last_write = i;
    // Nothing is written after the polls: write enable stays on.
    EXPECT_EQ(cycles.size() - 1 - last_write, size_t(EEPROM_BUSY_POLLS));
}

// The protocol drives four bits; every other bit of the control register is
// written back as it was (user I/O, init control and the like).
TEST_F(EepromBus, EveryWriteKeepsTheOtherBits) {
    struct {
        Board board;
        uint16_t con;
    } cases[] = {{Board::TesselR3, 0x6C}, {Board::Parvel, 0x50}};
    const uint32_t others = 0x00A05A5A;
    for (auto& c : cases) {
        select(c.board);
        outpl(uint16_t(iobase(c.board) + c.con), others);
        trace();
        EepromWriteWord(c.con, 9, 0x1234);
        EXPECT_EQ(EepromReadWord(c.con, 9), 0x1234);
        int writes = 0;
        for (const RtrCycle& r : rtr_cycles(c.board, c.con)) {
            if (!r.write) continue;
            ++writes;
            EXPECT_EQ(r.value & 0xF0FFFFFF, others) << std::hex << r.value;
        }
        EXPECT_GT(writes, 100);
    }
}

// One register of the EEPROM console is two words, the lower-numbered one
// holding the upper half; the control register depends on the chip.
struct DwordCase {
    Board board;
    uint16_t con;
    uint16_t reg;
    int word_hi;
};

class EepromDword : public ChipTest, public testing::WithParamInterface<DwordCase> {};

TEST_P(EepromDword, WritesUpperHalfFirstAndReadsItBack) {
    const DwordCase& c = GetParam();
    select(c.board);
    EXPECT_EQ(EepromCon(), c.con);
    trace();
    WriteEepromDword(c.reg, 0xA5C3'0F81);
    Wires w = decode(rtr_cycles(c.board, c.con));
    // Sessions: enable, write+data, poll, disable; twice.
    ASSERT_EQ(w.sessions.size(), 8u);
    auto addr_of = [](const std::string& s) { return std::stoi(s.substr(3, 6), nullptr, 2); };
    EXPECT_EQ(addr_of(w.sessions[1]), c.word_hi);
    EXPECT_EQ(w.sessions[1].substr(9), "1010010111000011");
    EXPECT_EQ(addr_of(w.sessions[5]), c.word_hi + 1);
    EXPECT_EQ(w.sessions[5].substr(9), "0000111110000001");
    EXPECT_EQ(ReadEepromDword(c.reg), 0xA5C3'0F81u);
    // No cycle went to the other chip's control register offset.
    uint16_t other = c.con == 0x50 ? 0x6C : 0x50;
    trace();
    ReadEepromDword(c.reg);
    EXPECT_TRUE(rtr_cycles(c.board, other).empty());
}

INSTANTIATE_TEST_SUITE_P(Boards, EepromDword,
                         testing::Values(DwordCase{Board::TesselR3, 0x6C, 0x10, 8},
                                         DwordCase{Board::TesselR3, 0x6C, 3, 1},  // odd offsets drop bit 0
                                         DwordCase{Board::TesselSD, 0x6C, 2, 1},
                                         DwordCase{Board::Parvel, 0x50, 0x60, 0x30}));

}  // namespace
