// The serial EEPROM as the monitor reaches it: bit by bit through the
// chip's EEPROM control register.
#include <gtest/gtest.h>

#include "tests/platform/sim/chips_eeprom_host.h"

using namespace chips_test;

namespace {

Board tessel_with_word(int addr, uint16_t w, const char* busy_reads = "7") {
    sim::DeviceLine l = line_with({{0x10000000, 0x100000}});
    l.eeprom[addr] = w;
    l.options["busy_reads"] = busy_reads;
    return Board::make("tesselr3", l);
}

TEST(ChipsEeprom, ReadOfWord5SendsItsCommandAndReturnsTheWord) {
    Board b = tessel_with_word(5, 0xA5C3);
    EepromHost h{b, 0x6C};
    b.m->trace_on(true);
    EXPECT_EQ(h.read_word(5), 0xA5C3);
    // Start bit, READ 10, address 000101, then sixteen clocks for the data
    // bits (the data line keeps the last address bit; the part ignores it).
    const std::vector<char> sent = sent_bits(b.m->trace(), uint16_t(b.io() + 0x6C));
    ASSERT_EQ(sent.size(), 9u + 16u);
    EXPECT_EQ(std::vector<char>(sent.begin(), sent.begin() + 9), bits("110000101"));
}

TEST(ChipsEeprom, ReadsOnTheParvelControlRegister) {
    sim::DeviceLine l = line_with({{0, 0x100000}});
    l.eeprom[40] = 0x1234;
    Board b = Board::make("parvel", l);
    EepromHost h{b, 0x50};
    EXPECT_EQ(h.read_word(40), 0x1234);
    EXPECT_EQ(h.read_word(41), 0xFFFF);
}

TEST(ChipsEeprom, WriteOf8001ToWord63IsBusyThenReady) {
    Board b = tessel_with_word(63, 0x0000);
    EepromHost h{b, 0x6C};
    b.m->trace_on(true);
    h.start_write(63, 0x8001);
    EXPECT_EQ(sent_bits(b.m->trace(), uint16_t(b.io() + 0x6C)),
              bits("100110000 S 101111111 1000000000000001 S"));
    // Seven reads of the control register show busy and the word unwritten;
    // the eighth shows ready with the word in place.
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(h.rd() & DO, 0u) << "poll " << i;
        EXPECT_EQ(b.chip->eeprom().word(63), 0x0000);
    }
    EXPECT_EQ(h.rd() & DO, DO);
    EXPECT_EQ(b.chip->eeprom().word(63), 0x8001);
    h.send(0x100);
    EXPECT_FALSE(b.chip->eeprom().write_enabled());
    EXPECT_EQ(h.read_word(63), 0x8001);
}

TEST(ChipsEeprom, DefaultWriteCycleEndsWellWithinTheMonitorsPollLimit) {
    Board b = tessel_with_word(10, 0);
    EepromHost h{b, 0x6C};
    const int polls = h.write_word(10, 0xBEEF);
    EXPECT_GT(polls, 1);
    EXPECT_LT(polls, 2001);
    EXPECT_EQ(h.read_word(10), 0xBEEF);
}

TEST(ChipsEeprom, WriteWithoutEwenIsRefused) {
    Board b = tessel_with_word(3, 0x1111);
    EepromHost h{b, 0x6C};
    h.start_write(3, 0x2222, /*enable=*/false);
    EXPECT_EQ(h.rd() & DO, DO);  // no write cycle started
    EXPECT_EQ(h.read_word(3), 0x1111);
    // After a completed write the monitor's EWDS disables writes again.
    ASSERT_GT(h.write_word(3, 0x3333), 0);
    h.start_write(3, 0x4444, /*enable=*/false);
    EXPECT_EQ(h.read_word(3), 0x3333);
}

TEST(ChipsEeprom, NeverReadyFaultKeepsTheWriteBusy) {
    Board b = tessel_with_word(8, 0x0101);
    EepromHost h{b, 0x6C};
    b.m->faults().eeprom_never_ready = true;
    EXPECT_EQ(h.write_word(8, 0x0202), 0);
    EXPECT_EQ(b.chip->eeprom().word(8), 0x0101);
    // Repaired, the part finishes its cycle.
    b.m->faults().eeprom_never_ready = false;
    int polls = 1;
    while (!(h.rd() & DO) && polls < 2001) ++polls;
    EXPECT_LT(polls, 2001);
    EXPECT_EQ(b.chip->eeprom().word(8), 0x0202);
}

TEST(ChipsEeprom, DataLineStuckHighReadsAllOnes) {
    Board b = tessel_with_word(5, 0x1234);
    EepromHost h{b, 0x6C};
    b.m->faults().eeprom_data_stuck_high = true;
    EXPECT_EQ(h.read_word(5), 0xFFFF);
    b.m->faults().eeprom_data_stuck_high = false;
    EXPECT_EQ(h.read_word(5), 0x1234);
}

TEST(ChipsEeprom, OtherControlBitsAreKeptAndDoIsReadOnly) {
    Board b = tessel_with_word(0, 0xFFFF);
    b.set_rtr(0x6C, 0x0000767E | DO);
    EXPECT_EQ(b.rtr(0x6C), 0x0000767Eu | DO);  // DO is the idle pull-up, not the written bit
    b.m->io_write(uint16_t(b.io() + 0x6C), 0x12, 1);
    EXPECT_EQ(b.rtr(0x6C) & 0xFFFF, 0x7612u);
}

// The part's own commands, at its pins.
struct PinDriver {
    sim::SerialEeprom& e;
    void clock(bool di) {
        e.write(true, false, di);
        e.write(true, true, di);
    }
    void command(uint32_t cmd, int data_bits = 0, uint16_t data = 0) {
        e.write(false, false, false);
        e.write(true, false, false);
        for (int i = 8; i >= 0; --i) clock((cmd >> i) & 1);
        for (int i = data_bits - 1; i >= 0; --i) clock((data >> i) & 1);
        e.write(false, false, false);
        e.write(true, false, false);
        for (int n = 0; n < 100 && !e.read(); ++n) {
        }
    }
};

TEST(ChipsEeprom, EraseEraseAllWriteAllAndAnIncompleteWrite) {
    struct Case {
        const char* name;
        uint32_t cmd;
        int data_bits;
        uint16_t data;
        uint16_t word0, word9, word63;  // afterwards; all were 0x1111
    } cases[] = {
        {"ERASE word 9", 0x1C9, 0, 0, 0x1111, 0xFFFF, 0x1111},
        {"ERAL", 0x120, 0, 0, 0xFFFF, 0xFFFF, 0xFFFF},
        {"WRAL 0x5A5A", 0x110, 16, 0x5A5A, 0x5A5A, 0x5A5A, 0x5A5A},
        {"WRITE word 9 cut short after 8 data bits", 0x149, 8, 0xFF, 0x1111, 0x1111, 0x1111},
    };
    for (const Case& c : cases) {
        sim::SerialEeprom e;
        e.set_busy_reads(3);
        for (int i = 0; i < 64; ++i) e.set_word(i, 0x1111);
        PinDriver p{e};
        p.command(c.cmd, c.data_bits, c.data);  // refused: not enabled
        EXPECT_EQ(e.word(9), 0x1111) << c.name;
        p.command(0x130);
        p.command(c.cmd, c.data_bits, c.data);
        EXPECT_EQ(e.word(0), c.word0) << c.name;
        EXPECT_EQ(e.word(9), c.word9) << c.name;
        EXPECT_EQ(e.word(63), c.word63) << c.name;
    }
}

TEST(ChipsEeprom, ReadingOnPastBit0GoesOnWithTheNextWord) {
    sim::SerialEeprom e;
    e.set_word(63, 0x8000);
    e.set_word(0, 0x0001);
    PinDriver p{e};
    e.write(true, false, false);
    for (int i = 8; i >= 0; --i) p.clock(((0x180 | 63) >> i) & 1);
    EXPECT_FALSE(e.read());  // the dummy zero
    uint32_t v = 0;
    for (int i = 0; i < 32; ++i) {
        p.clock(false);
        v = (v << 1) | (e.read() ? 1 : 0);
    }
    EXPECT_EQ(v, 0x80000001u);
}

}  // namespace
