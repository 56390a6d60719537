// The bridge chips' registers as the host sees them: identity, power-on load
// from the EEPROM, the runtime registers in both BARs, and the local-bus
// window through BAR2.
#include <gtest/gtest.h>

#include "kavrin/zelkor_ids.h"
#include "tests/platform/sim/chips_board.h"

using namespace chips_test;

namespace {

const sim::LocalMemory SRAM{0x10000000, 0x100000};

TEST(ChipsRegisters, IdentityOfTheThreeChips) {
    struct Case {
        const char* kind;
        uint32_t id, rtr70;
    } cases[] = {
        {"tesselr3", uint32_t(DEVICE_ID_TESSEL_CFG) << 16 | VENDOR_ID, 0},
        {"tesselsd", uint32_t(DEVICE_ID_TESSEL_CFG) << 16 | VENDOR_ID, DEVICE_ID_TESSELSD},
        {"parvel", DEVICE_ID_PARVEL, 0},
    };
    for (const Case& c : cases) {
        Board b = Board::make(c.kind, line_with({}));
        ASSERT_TRUE(b.m) << c.kind;
        EXPECT_EQ(b.cfg(0x00), c.id) << c.kind;
        EXPECT_EQ(b.cfg(0x08) >> 8, 0x068000u) << c.kind;
        EXPECT_EQ(b.rtr(0x70), c.rtr70) << c.kind;
        EXPECT_EQ(b.cfg(0x10) & 1, 0u) << c.kind;  // BAR0 memory
        EXPECT_EQ(b.cfg(0x14) & 1, 1u) << c.kind;  // BAR1 I/O
    }
}

TEST(ChipsRegisters, RuntimeRegistersAreMirroredInBar0) {
    for (const char* kind : {"tesselr3", "parvel"}) {
        Board b = Board::make(kind, line_with({}));
        b.set_rtr(0x4C, 0xCAFEF00D);
        EXPECT_EQ(b.m->mem_read(b.bar(0) + 0x4C, 4), 0xCAFEF00Du) << kind;
        b.m->mem_write(b.bar(0) + 0x4E, 0x1234, 2);
        EXPECT_EQ(b.rtr(0x4C), 0x1234F00Du) << kind;
        EXPECT_EQ(b.m->io_read(uint16_t(b.io() + 0x4D), 1), 0xF0u) << kind;
    }
}

TEST(ChipsRegisters, TesselPowerOnLoadsItsEepromLayout) {
    Board b = Board::make("tesselsd", line_with({SRAM}, {
                                                          {0x00, 0x77665A4C},
                                                          {0x04, 0x0B400055},
                                                          {0x08, 0x00000100},
                                                          {0x0C, 0x11111111},
                                                          {0x10, 0x22222222},
                                                          {0x14, 0xFFF00000},
                                                          {0x18, 0x10000001},
                                                          {0x2C, 0x00000043},
                                                          {0x40, 0x87654320},
                                                          {0x44, 0xFFFF0000},
                                                          {0x48, 0x00000001},
                                                          {0x50, 0x00425A4C},
                                                      }));
    EXPECT_EQ(b.cfg(0x00), 0x77665A4Cu);
    EXPECT_EQ(b.cfg(0x08), 0x0B400004u);  // class code loaded, revision the chip's
    EXPECT_EQ(b.cfg(0x2C), 0x00425A4Cu);
    EXPECT_EQ(b.cfg(0x3C) >> 8 & 0xFF, 1u);  // interrupt pin
    EXPECT_EQ(b.rtr(0x40), 0x11111111u);
    EXPECT_EQ(b.rtr(0x44), 0x22222222u);
    EXPECT_EQ(b.rtr(0x00), 0xFFF00000u);
    EXPECT_EQ(b.rtr(0x04), 0x10000001u);
    EXPECT_EQ(b.rtr(0x18), 0x00000043u);
    EXPECT_EQ(b.rtr(0x2C), 0x87654320u);
    EXPECT_EQ(b.rtr(0xF0), 0xFFFF0000u);
    // BAR sizes follow the ranges: 1 MiB for space 0, 64 KiB for space 1.
    b.m->config_write(0, DEV << 3, 0x18, 0xFFFFFFFF, 4);
    b.m->config_write(0, DEV << 3, 0x1C, 0xFFFFFFFF, 4);
    EXPECT_EQ(b.cfg(0x18), 0xFFF00000u);
    EXPECT_EQ(b.cfg(0x1C), 0xFFFF0000u);
}

TEST(ChipsRegisters, ParvelPowerOnLoadsItsEepromLayout) {
    Board b = Board::make("parvel", line_with({{0, 0x100000}}, {
                                                                  {0x00, DEVICE_ID_PARVEL},
                                                                  {0x08, 0x00075A4C},
                                                                  {0x10, 0xFFF00000},
                                                                  {0x14, 0xFFFFF000},
                                                                  {0x18, 0x00000000},
                                                                  {0x24, 0x00000001},
                                                                  {0x38, 0x00000003},
                                                                  {0x4C, 0x00100001},
                                                                  {0x5C, 0x00000900},
                                                                  {0x60, 0x0F00767E},
                                                              }));
    EXPECT_EQ(b.cfg(0x2C), 0x00075A4Cu);
    EXPECT_EQ(b.rtr(0x00), 0xFFF00000u);  // LAS0RR
    EXPECT_EQ(b.rtr(0x04), 0xFFFFF000u);  // LAS1RR
    EXPECT_EQ(b.rtr(0x14), 0x00000001u);  // LAS0BA
    EXPECT_EQ(b.rtr(0x28), 0x00000003u);  // LAS0BRD
    EXPECT_EQ(b.rtr(0x3C), 0x00100001u);  // CS0BASE
    EXPECT_EQ(b.rtr(0x4C), 0x00000900u);  // INTCSR
    // CNTRL: loaded but for the EEPROM pins (DO reads the idle pull-up).
    EXPECT_EQ(b.rtr(0x50), 0x0000767Eu | 0x08000000u);
    EXPECT_NE(b.bar(3), 0u);  // space 1 has a range, so BAR3 is there
    EXPECT_EQ(b.cfg(0x20), 0u);  // space 2 has none
    // A word the image leaves blank loads as all ones: LAS3RR gives BAR5 16 bytes.
    EXPECT_EQ(b.rtr(0x0C), 0xFFFFFFFFu);
    EXPECT_NE(b.bar(5), 0u);
}

TEST(ChipsRegisters, BlankOrUnreadableEepromLeavesResetValues) {
    for (bool stuck : {false, true}) {
        sim::Faults f;
        f.eeprom_data_stuck_high = stuck;
        // With the data line stuck high a programmed part reads blank.
        sim::DeviceLine l = stuck ? line_with({SRAM}, {{0x00, 0x12345678}, {0x18, 0x10000001}})
                                  : line_with({SRAM});
        Board b = Board::make("tesselr3", l, nullptr, &f);
        EXPECT_EQ(b.cfg(0x00), uint32_t(DEVICE_ID_TESSEL_CFG) << 16 | VENDOR_ID) << stuck;
        EXPECT_EQ(b.rtr(0x00), 0xFFF00000u) << stuck;
        EXPECT_EQ(b.rtr(0x04), 0u) << stuck;
        // Space 0 is disabled until remapped: the window reads open bus.
        EXPECT_EQ(b.m->mem_read(b.bar(2), 4), 0xFFFFFFFFu) << stuck;
    }
}

// The monitor's local-bus window: RTR 0x04 = (loc AND range) OR 1, then the
// PCI address BAR2 OR (loc AND NOT range) reaches local address loc.
TEST(ChipsRegisters, LocalBusWindowArithmetic) {
    sim::DeviceLine l = line_with({{0x10000000, 0x100000}, {0x00400000, 0x10000}});
    Board b = Board::make("tesselr3", l);
    struct Case {
        uint32_t range, loc;
    } cases[] = {
        {0xFFF00000, 0x10008000},  // 1 MiB blocks: offset 0x8000 in BAR2
        {0xFFF00000, 0x100FFFFC},  // last dword of the block
        {0xFFFF0000, 0x1003ABC0},  // smaller range: block 0x10030000
        {0xFFFF0000, 0x0040FFF0},  // the second memory
        {0xFFF00000, 0x30000100},  // the register block: channel 0's mode
    };
    sim::LocalBus& bus = b.chip->local_bus();
    for (const Case& c : cases) {
        b.set_rtr(0x00, c.range);
        const uint32_t pci = b.window(c.loc);
        EXPECT_EQ(b.rtr(0x04), (c.loc & c.range) | 1);
        EXPECT_EQ(pci, b.bar(2) + (c.loc & ~c.range));
        if (c.loc == 0x30000100) {
            EXPECT_EQ(b.m->mem_read(pci, 4), 0x1C3u);  // reset mode of DMA channel 0
            continue;
        }
        b.m->mem_write(pci, 0xA0B0C0D0, 4);
        EXPECT_EQ(bus.read(c.loc, 4), 0xA0B0C0D0u) << std::hex << c.loc;
        bus.write(c.loc + 1, 0x55, 1);
        EXPECT_EQ(b.m->mem_read(pci + 1, 1), 0x55u);
    }
    // Undecoded local addresses read all ones; remap bit 0 clear disables space 0.
    EXPECT_EQ(b.local_read(0x20000000), 0xFFFFFFFFu);
    b.set_rtr(0x04, 0x10000000);
    EXPECT_EQ(b.m->mem_read(b.bar(2), 4), 0xFFFFFFFFu);
}

TEST(ChipsRegisters, ParvelWindowFollowsItsOwnLayout) {
    Board b = Board::make("parvel", line_with({{0, 0x100000}, {0x00300000, 0x100000}}, {
                                                                                     {0x00, DEVICE_ID_PARVEL},
                                                                                     {0x10, 0xFFF00000},
                                                                                     {0x24, 0x00000001},
                                                                                 }));
    sim::LocalBus& bus = b.chip->local_bus();
    bus.write(0x8000, 0x11111111, 4);
    bus.write(0x308000, 0x33333333, 4);
    // The Tessel-layout window writes 0x04, which is LAS1RR here: space 0
    // stays where LAS0BA puts it.
    EXPECT_EQ(b.local_read(0x00308000), 0x11111111u);
    EXPECT_EQ(b.rtr(0x04), 0x00300001u);
    // Moving LAS0BA moves space 0.
    b.set_rtr(0x14, 0x00300001);
    EXPECT_EQ(b.m->mem_read(b.bar(2) + 0x8000, 4), 0x33333333u);
}

}  // namespace

namespace {

// Whatever the host writes, in any width and at any offset of the chip's
// BARs and configuration space, the models neither crash nor hang.
TEST(ChipsRegisters, RandomCyclesAreHarmless) {
    for (const char* kind : {"tesselr3", "tesselsd", "parvel"}) {
        Board b = Board::make(kind, line_with({SRAM}, {{0x00, 0x54035A4C}, {0x14, 0xFFF00000},
                                                       {0x18, 0x10000001}}));
        uint32_t seed = 12345;
        auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
        const uint16_t io = b.io();
        const uint32_t bar0 = b.bar(0), bar2 = b.bar(2);
        for (int i = 0; i < 2000; ++i) {  // DMA starts among them move up to 8 MiB each
            const uint32_t r = next(), v = next() ^ (next() << 16);
            const int width = 1 << ((r >> 4) % 3);
            const uint32_t off = (r >> 8) & 0x1FF;
            switch (r % 5) {
            case 0: b.m->io_write(uint16_t(io + (off & 0xFF)), v, width); break;
            case 1: b.m->mem_write(bar0 + (off & 0xFF), v, width); break;
            case 2:  // the register block, where the TesselR3's DMA registers are
                b.m->io_write(uint16_t(io + 0x04), 0x30000001, 4);
                b.m->mem_write(bar2 + off, v, width);
                break;
            case 3: b.m->mem_read(bar2 + off, width); break;
            case 4:  // configuration space, but for COMMAND and the BARs
                b.m->config_write(0, DEV << 3, uint8_t(0x28 + (off & 0xD4)), v, 4);
                break;
            }
        }
        EXPECT_EQ(b.bar(0), bar0) << kind;
    }
}

}  // namespace
