// What a description gives of a function: configuration bytes laid over the
// model, kept BAR addresses, 64-bit BARs, expansion ROMs, bridges' numbers,
// several root buses, header type and interrupt line, and the write masks.
#include "sim_fixture.h"

using namespace simtest;

namespace {

uint32_t size_mask(sim::Machine& m, int bus, int dev, int reg) {
    uint32_t old = cfg_read(m, bus, dev, 0, reg, 4);
    cfg_write(m, bus, dev, 0, reg, 0xFFFFFFFF, 4);
    uint32_t v = cfg_read(m, bus, dev, 0, reg, 4);
    cfg_write(m, bus, dev, 0, reg, old, 4);
    return v;
}

sim::RmRegs bios(sim::Machine& m, uint16_t ax, uint32_t ecx, uint32_t edx, uint32_t esi) {
    sim::RmRegs r;
    r.eax = ax, r.ecx = ecx, r.edx = edx, r.esi = esi;
    m.real_mode_interrupt(0x1A, r);
    return r;
}

}  // namespace

TEST(GivenConfig, BytesLaidOverAndKeptByTheFirmware) {
    auto m = build(
        "device 0:2.0 plain vendor=0x1111 device=0x2222 bar0=mem:4K int_pin=1\n"
        "config 0:2.0 0x04 06 00 10 00\n"         // COMMAND and STATUS (a capability list)
        "config 0:2.0 0x34 40\n"                  // capability pointer
        "config 0:2.0 0x3c 05\n"                  // interrupt line
        "config 0:2.0 0x40 01 00 03 c8 08 00\n"   // power management capability
        "config 0:2.0 0x100 01 00 01 00\n");      // extended space: stored only
    ASSERT_TRUE(m);
    EXPECT_EQ(cfg_read(*m, 0, 2, 0, 0x04, 4), 0x00100006u);  // COMMAND as given, not the firmware's
    EXPECT_EQ(cfg_read(*m, 0, 2, 0, 0x34, 1), 0x40u);
    EXPECT_EQ(cfg_read(*m, 0, 2, 0, 0x3C, 2), 0x0105u);      // line 5, not 11
    EXPECT_EQ(cfg_read(*m, 0, 2, 0, 0x40, 4), 0xC8030001u);
    EXPECT_NE(cfg_read(*m, 0, 2, 0, 0x10, 4), 0u);            // BAR0 not given: assigned
    EXPECT_EQ(m->function_at(0, 2, 0)->extended(0x102), 0x01u);
    // The rest of the space is read-only, the usual fields are writable.
    cfg_write(*m, 0, 2, 0, 0x40, 0, 4);
    EXPECT_EQ(cfg_read(*m, 0, 2, 0, 0x40, 4), 0xC8030001u);
    cfg_write(*m, 0, 2, 0, 0x0C, 0x2010, 2);
    EXPECT_EQ(cfg_read(*m, 0, 2, 0, 0x0C, 2), 0x2010u);
    cfg_write(*m, 0, 2, 0, 0x00, 0, 4);
    EXPECT_EQ(cfg_read(*m, 0, 2, 0, 0x00, 4), 0x22221111u);
    // ...unless the description says otherwise.
    auto w = build("device 0:2.0 plain vendor=1 device=2\nwmask 0:2.0 0x44 ff 0f\n");
    cfg_write(*w, 0, 2, 0, 0x44, 0xFFFFFFFF, 4);
    EXPECT_EQ(cfg_read(*w, 0, 2, 0, 0x44, 4), 0x00000FFFu);
}

TEST(GivenConfig, BarsKeptSixtyFourBitRomAndLargeIo) {
    auto m = build(
        "device 0:2.0 plain vendor=1 device=2 bar0=pmem64:8G@0x400000000 bar2=mem64:1M@0xe0000000 "
        "bar4=io:256@0x2000 rom=64K@0xfe000000\n"
        "device 0:3.0 plain vendor=1 device=3 bar0=mem:1M\n");
    ASSERT_TRUE(m);
    EXPECT_EQ(cfg_read(*m, 0, 2, 0, 0x10, 4), 0x0000000Cu);  // prefetchable, 64-bit
    EXPECT_EQ(cfg_read(*m, 0, 2, 0, 0x14, 4), 0x00000004u);
    EXPECT_EQ(cfg_read(*m, 0, 2, 0, 0x18, 4), 0xE0000004u);
    EXPECT_EQ(cfg_read(*m, 0, 2, 0, 0x1C, 4), 0u);
    EXPECT_EQ(cfg_read(*m, 0, 2, 0, 0x20, 4), 0x2001u);
    EXPECT_EQ(cfg_read(*m, 0, 2, 0, 0x30, 4), 0xFE000000u);
    // The firmware hands out no range that a kept BAR holds.
    EXPECT_EQ(cfg_read(*m, 0, 3, 0, 0x10, 4), 0xE0100000u);
    // Sizing: the two halves of a 64-bit BAR size together.
    EXPECT_EQ(size_mask(*m, 0, 2, 0x10), 0x0000000Cu);
    EXPECT_EQ(size_mask(*m, 0, 2, 0x14), 0xFFFFFFFEu);
    EXPECT_EQ(size_mask(*m, 0, 2, 0x18), 0xFFF00004u);
    EXPECT_EQ(size_mask(*m, 0, 2, 0x1C), 0xFFFFFFFFu);
    EXPECT_EQ(size_mask(*m, 0, 2, 0x20), 0xFFFFFF01u);
    EXPECT_EQ(size_mask(*m, 0, 2, 0x30), 0xFFFF0001u);
    // The BAR below 4G decodes; the one above the 32-bit bus does not.
    m->mem_write(0xE0000010, 0x5A5A, 2);
    EXPECT_EQ(m->mem_read(0xE0000010, 2), 0x5A5Au);
    cfg_write(*m, 0, 2, 0, 0x1C, 1, 4);  // moved above 4G
    EXPECT_EQ(m->mem_read(0xE0000010, 2), 0xFFFFu);
}

TEST(GivenConfig, BridgesRootsHeaderTypeAsGiven) {
    auto m = build(
        "device 0:1c.0 pcibridge vendor=0x8086 device=0x2448 class=0x060401 revision=0xd2 "
        "secondary=1 subordinate=5\n"
        "device 1:0.0 plain vendor=0x1111 device=0x0010\n"
        "root 0x80\n"
        "device 80:0.0 plain vendor=0x1111 device=0x0080 class=0x060000\n"
        "device 80:2.0 plain vendor=0x1111 device=0x0082 class=0x020000\n"
        "device 0:7.0 plain vendor=0x2222 device=0x0070\n"
        "device 0:7.1 plain vendor=0x2222 device=0x0071\n"
        "config 0:7.0 0x0e 00\n");
    ASSERT_TRUE(m);
    EXPECT_EQ(cfg_read(*m, 0, 0x1C, 0, 0x08, 4), 0x060401D2u);
    EXPECT_EQ(cfg_read(*m, 0, 0x1C, 0, 0x18, 4) & 0xFFFFFF, 0x050100u);  // reserved buses 2-5 kept
    EXPECT_EQ(bios(*m, 0xB101, 0, 0, 0).ecx & 0xFF, 0x80u);              // the last bus: the root
    struct { uint16_t device; uint16_t bx; } found[] = {{0x0010, 0x0100}, {0x0080, 0x8000},
                                                       {0x0082, 0x8010}};
    for (auto f : found) {
        sim::RmRegs r = bios(*m, 0xB102, f.device, 0x1111, 0);
        EXPECT_EQ(r.flags & 1, 0) << f.device;
        EXPECT_EQ(r.ebx & 0xFFFF, f.bx) << f.device;
    }
    EXPECT_EQ(bios(*m, 0xB103, 0x020000, 0, 0).ebx & 0xFFFF, 0x8010u);
    // Function 0's header type says single-function: the BIOS does not look
    // further, as on the real machine; the other function still answers.
    EXPECT_EQ(cfg_read(*m, 0, 7, 0, 0x0E, 1), 0x00u);
    EXPECT_EQ(cfg_read(*m, 0, 7, 1, 0x0E, 1), 0x80u);
    EXPECT_EQ(bios(*m, 0xB102, 0x0071, 0x2222, 0).flags & 1, 1);
}

// What software can write besides the BARs: a dump's set interrupt disable
// bit can be cleared, and a bridge's upper window halves exist only where
// the base registers say the windows are wide.
TEST(GivenConfig, WritableFieldsFollowTheGivenBytes) {
    auto m = build(
        "device 0:2.0 plain vendor=1 device=2\n"
        "config 0:2.0 0x04 06 04\n"  // COMMAND with interrupt disable set
        "device 0:1c.0 pcibridge vendor=1 device=3 secondary=1\n"
        "config 0:1c.0 0x1c 01 01\n"               // 32-bit I/O window
        "config 0:1c.0 0x24 01 00 01 00\n"         // 64-bit prefetchable window
        "device 0:1d.0 pcibridge vendor=1 device=4 secondary=2\n"  // 16-bit I/O, 32-bit memory
        "device 1:0.0 plain vendor=1 device=5\n"
        "device 2:0.0 plain vendor=1 device=6\n");
    ASSERT_TRUE(m);
    cfg_write(*m, 0, 2, 0, 0x04, 0x0006, 2);
    EXPECT_EQ(cfg_read(*m, 0, 2, 0, 0x04, 2), 0x0006u);
    cfg_write(*m, 0, 2, 0, 0x04, 0xFFFF, 2);
    EXPECT_EQ(cfg_read(*m, 0, 2, 0, 0x04, 2), 0x0547u);
    struct { int dev; uint32_t prefetch_upper, io_upper; } bridges[] = {{0x1C, 0xFFFFFFFF, 0xFFFFFFFF},
                                                                       {0x1D, 0, 0}};
    for (auto b : bridges) {
        EXPECT_EQ(size_mask(*m, 0, b.dev, 0x28), b.prefetch_upper) << b.dev;
        EXPECT_EQ(size_mask(*m, 0, b.dev, 0x2C), b.prefetch_upper) << b.dev;
        EXPECT_EQ(size_mask(*m, 0, b.dev, 0x30), b.io_upper) << b.dev;
    }
}

TEST(GivenConfig, BrokenLines) {
    struct { const char* text; const char* message; } cases[] = {
        {"device 0:1.0 plain vendor=1 device=2\nconfig 0:1.0 0xffe 1 2 3\n",
         "m:2: configuration bytes beyond byte 0xfff"},
        {"device 0:1.0 plain vendor=1 device=2\nconfig 0:1.0 0 0x12\n",
         "m:2: bad byte '0x12' (two hexadecimal digits)"},
        {"device 0:1.0 plain vendor=1 device=2\nwmask 0:1.0 0x100 ff\n", "m:2: write masks beyond byte 0xff"},
        {"device 0:1.0 plain vendor=1 device=2\nconfig 0:1.0 0x0e 01\n",
         "m:1: header type 0x01 does not fit the kind plain"},
        {"root 2\nroot 2\n", "m:2: root bus 2 given twice"},
        {"device 0:1.0 pcibridge vendor=1 device=2 secondary=1 bar2=mem:4K\n", "m:1: bar2 does not fit the header"},
        {"device 0:1.0 plain vendor=1 device=2 bar0=mem:4K@0x800\n",
         "m:1: bad bar0 'mem:4K@0x800' (TYPE:SIZE[@ADDRESS] with TYPE mem, pmem, mem64, pmem64 or io)"},
        {"root 1\ndevice 0:1.0 pcibridge vendor=1 device=2 secondary=1\n", "m:2: bus 1 is a root bus"},
    };
    for (auto& c : cases) {
        std::string e;
        EXPECT_EQ(sim::build_machine(c.text, "m", &e), nullptr) << c.text;
        EXPECT_EQ(e, c.message);
    }
}
