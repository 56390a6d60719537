// The board's answers to QEMU's messages, on the default machine's boards:
// configuration cycles with the models' write masks, BAR sizing the way
// QEMU sizes, BAR cycles reaching the registers and local memory as one
// cycle each, the guest's RAM coming and going, DMA into it, reset and the
// interrupt.
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "platform/sim/sim.h"
#include "tests/board/board_peer.h"

using namespace board_test;

namespace {

constexpr uint64_t BAR0 = 0xFEB80000, BAR2 = 0xFE900000;
constexpr uint16_t BAR1 = 0xC000;

// Every cycle the chips see, as the cycle log would get them.
struct Cycles : sim::Watcher {
    std::vector<sim::Cycle> seen;
    std::vector<uint32_t> config;
    void cycle_begins() override {}
    void cycle(const sim::Cycle& c, uint32_t cfg) override {
        seen.push_back(c);
        config.push_back(cfg);
    }
    void eeprom_pins(const sim::PciFunction*, int) override {}
    void command_line(const char*) override {}
    void flush() override {}
};

struct DefaultBoard : ::testing::Test {
    std::unique_ptr<sim::Machine> m = sim::build_default_machine();

    std::unique_ptr<Served> serve(int dev) {
        return std::make_unique<Served>(m->function_at(0, dev, 0), *m, dev << 3);
    }
    // What the guest's firmware does: BARs placed, memory and I/O decoding on.
    static void place(Served& s) {
        s.cfg_write(0x10, uint32_t(BAR0), 4);
        s.cfg_write(0x14, BAR1, 4);
        s.cfg_write(0x18, uint32_t(BAR2), 4);
        s.cfg_write(0x04, 0x0007, 2);
    }
};

TEST_F(DefaultBoard, ConfigurationCyclesGoThroughTheWriteMasks) {
    auto s = serve(0xb);
    struct {
        uint32_t reg, len, value;
    } reads[] = {
        {0x00, 4, 0x54035A4C},  // from the EEPROM image, as at power-on
        {0x02, 2, 0x5403},
        {0x08, 4, 0x06800003},  // class, and the TesselR3's own revision
        {0x2E, 2, 0x0301},      // subsystem
        {0x3D, 1, 0x01},        // interrupt pin A
        {0x03, 2, 0x0054},      // a straddling read, byte by byte
        {0x100, 4, 0},          // beyond the 256 bytes: nothing given
    };
    for (const auto& r : reads) EXPECT_EQ(s->cfg_read(r.reg, r.len), r.value) << std::hex << r.reg;
    s->cfg_write(0x04, 0xFFFF, 2);
    EXPECT_EQ(s->cfg_read(0x04, 2), 0x0147u);
    s->cfg_write(0x00, 0, 4);  // read-only identifiers stay
    EXPECT_EQ(s->cfg_read(0x00, 4), 0x54035A4Cu);
    s->cfg_write(0x3C, 0x0B, 1);
    EXPECT_EQ(s->cfg_read(0x3C, 4), 0x0000010Bu);
}

// Read, write all ones, read back, write the first value: the sizes and
// kinds of the BARs as QEMU learns them, and the BARs cleared by reset.
TEST_F(DefaultBoard, BarSizingAsQemuDoesIt) {
    struct {
        int dev;
        uint32_t sized[6];
    } boards[] = {
        {0xb, {0xFFFFFF00, 0xFFFFFF01, 0xFFF00000, 0, 0, 0}},  // TesselR3: 1 MiB space 0
        {0xc, {0xFFFFFF00, 0xFFFFFF01, 0xFFF80000, 0, 0, 0}},  // TesselSD: 512 KiB
        {0xd, {0xFFFFFF80, 0xFFFFFF81, 0xFFF00000, 0, 0, 0}},  // Parvel: 128-byte registers
    };
    for (const auto& b : boards) {
        auto s = serve(b.dev);
        for (int i = 0; i < 6; ++i) {
            const uint32_t reg = 0x10 + 4 * uint32_t(i);
            const uint32_t first = s->cfg_read(reg, 4);
            EXPECT_EQ(first, b.sized[i] & 1) << b.dev << " BAR" << i;
            s->cfg_write(reg, 0xFFFFFFFF, 4);
            EXPECT_EQ(s->cfg_read(reg, 4), b.sized[i]) << b.dev << " BAR" << i;
            s->cfg_write(reg, first, 4);
        }
    }
}

TEST_F(DefaultBoard, BarCyclesReachTheModelOneCycleEach) {
    auto s = serve(0xb);
    place(*s);
    Cycles seen;
    m->watch(&seen);
    s->bar_write(BAR0 + 0x40, 0x12345678, 4);           // mailbox 0
    EXPECT_EQ(s->bar_read(BAR0 + 0x40, 4), 0x12345678u);
    EXPECT_EQ(s->bar_read(BAR0 + 0x42, 2), 0x1234u);     // its upper lanes
    EXPECT_EQ(s->bar_read(BAR1 + 0x40, 1, false), 0x78u);  // the same file through BAR1
    s->bar_write(BAR2 + 0x10, 0x1122334455667788ull, 8);  // board SRAM, two dwords
    EXPECT_EQ(s->bar_read(BAR2 + 0x14, 4), 0x11223344u);
    EXPECT_EQ(s->bar_read(BAR2 + 0x10, 8), 0x1122334455667788ull);
    m->watch(nullptr);
    const sim::Cycle want[] = {
        {sim::Space::Mem, uint32_t(BAR0 + 0x40), 4, true, 0x12345678},
        {sim::Space::Mem, uint32_t(BAR0 + 0x40), 4, false, 0x12345678},
        {sim::Space::Mem, uint32_t(BAR0 + 0x42), 2, false, 0x1234},
        {sim::Space::Io, BAR1 + 0x40, 1, false, 0x78},
        {sim::Space::Mem, uint32_t(BAR2 + 0x10), 4, true, 0x55667788},
        {sim::Space::Mem, uint32_t(BAR2 + 0x14), 4, true, 0x11223344},
        {sim::Space::Mem, uint32_t(BAR2 + 0x14), 4, false, 0x11223344},
        {sim::Space::Mem, uint32_t(BAR2 + 0x10), 4, false, 0x55667788},
        {sim::Space::Mem, uint32_t(BAR2 + 0x14), 4, false, 0x11223344},
    };
    ASSERT_EQ(seen.seen.size(), std::size(want));
    for (size_t i = 0; i < std::size(want); ++i) {
        const sim::Cycle& c = seen.seen[i];
        EXPECT_TRUE(c.space == want[i].space && c.addr == want[i].addr && c.width == want[i].width &&
                    c.write == want[i].write && c.value == want[i].value)
            << "cycle " << i << std::hex << " at " << c.addr << " value " << c.value;
    }

    // Outside every BAR, the wrong space, or with decoding off: open bus.
    EXPECT_EQ(s->bar_read(BAR0 + 0x100, 4), 0xFFFFFFFFu);
    EXPECT_EQ(s->bar_read(BAR0 + 0x40, 4, false), 0xFFFFFFFFu);
    EXPECT_EQ(s->bar_read(BAR0 + 0xFC, 8), ~0ull);  // straddles the BAR's end
    s->cfg_write(0x04, 0x0001, 2);
    EXPECT_EQ(s->bar_read(BAR0 + 0x40, 4), 0xFFFFFFFFu);
    EXPECT_EQ(s->bar_read(BAR1 + 0x40, 4, false), 0x12345678u);
    // A BAR moved by the guest answers at its new base only.
    s->cfg_write(0x10, 0xFEB90000, 4);
    s->cfg_write(0x04, 0x0003, 2);
    EXPECT_EQ(s->bar_read(0xFEB90040, 4), 0x12345678u);
    EXPECT_EQ(s->bar_read(BAR0 + 0x40, 4), 0xFFFFFFFFu);
}

TEST_F(DefaultBoard, ConfigurationCyclesAreLoggedAtTheGuestsAddress) {
    auto s = serve(0xb);
    Cycles seen;
    m->watch(&seen);
    s->cfg_read(0x2E, 2);
    s->cfg_write(0x04, 2, 2);
    m->watch(nullptr);
    ASSERT_EQ(seen.seen.size(), 2u);
    EXPECT_EQ(seen.config[0], 0x80005800u | 0x2E);
    EXPECT_EQ(seen.seen[0].addr, 0xCFEu);
    EXPECT_EQ(seen.seen[0].value, 0x0301u);
    EXPECT_EQ(seen.config[1], 0x80005804u);
    EXPECT_TRUE(seen.seen[1].write);
}

int memfd(size_t size) {
    const int fd = memfd_create("guest-ram", 0);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(ftruncate(fd, off_t(size)), 0);
    return fd;
}

TEST_F(DefaultBoard, RamRegionsComeAndGo) {
    auto s = serve(0xb);
    // QEMU names one memfd twice, at two offsets, as two regions.
    const int a = memfd(0x20000);
    const uint64_t two[][3] = {{0x0, 0x10000, 0x0}, {0x100000, 0x10000, 0x10000}};
    int fds[] = {a, dup(a)};
    s->sync(two, fds, 2);
    ASSERT_EQ(s->chip->ram().count(), 2);
    s->chip->mem_write(0x100004, 0xA5A5A5A5, 4);
    s->chip->mem_write(0x4, 0x01020304, 4);
    uint32_t at;
    ASSERT_EQ(pread(a, &at, 4, 0x10004), 4);
    EXPECT_EQ(at, 0xA5A5A5A5u);
    EXPECT_EQ(s->chip->mem_read(0x4, 4), 0x01020304u);
    EXPECT_EQ(s->chip->mem_read(0xFFFE, 4), 0xFFFFFFFFu);  // crosses the region's end
    EXPECT_EQ(s->chip->mem_read(0x20000, 4), 0xFFFFFFFFu);  // no region

    // Each SYNC_SYSMEM names the regions afresh: the old ones go.
    const int c = memfd(0x10000);
    const uint64_t one[][3] = {{0x100000, 0x10000, 0x0}};
    s->sync(one, &c, 1);
    ASSERT_EQ(s->chip->ram().count(), 1);
    EXPECT_EQ(s->chip->mem_read(0x4, 4), 0xFFFFFFFFu);
    EXPECT_EQ(s->chip->mem_read(0x100004, 4), 0u);
    s->sync(one, nullptr, 0);
    EXPECT_EQ(s->chip->ram().count(), 0);
}

// Regions that the descriptor's file does not hold whole would fault the
// first DMA cycle that reaches them (SIGBUS past a memfd's end): they are
// refused with the message, and their descriptors closed.
TEST_F(DefaultBoard, RamRegionsBeyondTheirFileAreRefused) {
    struct {
        const char* what;
        uint64_t size, offset;
    } bad[] = {
        {"offset past the end", 0x1000, 0x20000},
        {"size past the end", 0x20000, 0},
        {"size and offset wrapping", ~uint64_t(0) - 7, 0x10},
        {"negative offset", 0x1000, uint64_t(1) << 63},
    };
    for (const auto& b : bad) {
        auto s = serve(0xb);
        const int fd = memfd(0x10000);
        const int probe = dup(fd);
        unsigned char d[192] = {};
        put64(d + 64, b.size);
        put64(d + 128, b.offset);
        ASSERT_TRUE(board::send_message(s->peer.qemu, board::SYNC_SYSMEM, d, sizeof d, &fd, 1));
        close(fd);
        std::string error;
        EXPECT_EQ(s->chip->handle(&error), -1) << b.what;
        EXPECT_NE(error.find("guest's RAM"), std::string::npos) << b.what << ": " << error;
        EXPECT_EQ(s->chip->ram().count(), 0) << b.what;
        EXPECT_EQ(s->chip->mem_read(0x4, 4), 0xFFFFFFFFu) << b.what;
        // Only the probe still refers to the memfd: no other open
        // descriptor of this process is the same file.
        struct stat st;
        ASSERT_EQ(fstat(probe, &st), 0);
        int refs = 0;
        for (int f = 0; f < 1024; ++f) {
            struct stat o;
            if (fstat(f, &o) == 0 && o.st_ino == st.st_ino && o.st_dev == st.st_dev) ++refs;
        }
        EXPECT_EQ(refs, 1) << b.what << ": the region's descriptor was kept";
        close(probe);
    }
}

// The TesselSD's channel through its runtime registers: 64 bytes from the
// guest's RAM to board memory and back to another place in the RAM.
TEST_F(DefaultBoard, DmaMovesDataThroughTheGuestsRam) {
    auto s = serve(0xc);
    place(*s);
    const int fd = memfd(0x100000);
    auto* ram = static_cast<unsigned char*>(
        mmap(nullptr, 0x100000, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    ASSERT_NE(ram, MAP_FAILED);
    for (int i = 0; i < 64; ++i) ram[0x2000 + i] = uint8_t(0x40 + i);
    const uint64_t region[][3] = {{0x0, 0x100000, 0x0}};
    s->sync(region, &fd, 1);

    auto run = [&](uint32_t pci, uint32_t descr) {
        s->bar_write(BAR0 + 0x94, 0x3, 4);  // 32-bit local bus, single block
        s->bar_write(BAR0 + 0x98, pci, 4);
        s->bar_write(BAR0 + 0x9C, 0x10000000, 4);
        s->bar_write(BAR0 + 0xA0, 64, 4);
        s->bar_write(BAR0 + 0xA4, descr, 4);
        s->bar_write(BAR0 + 0xA8, 0x0300, 4);  // channel 1: enable, start
        return (s->bar_read(BAR0 + 0xA8, 4) >> 8) & 0xFF;
    };
    EXPECT_EQ(run(0x2000, 0x0), 0x11u);  // enabled, done
    EXPECT_EQ(s->bar_read(BAR2 + 0x3C, 4), 0x7F7E7D7Cu);
    EXPECT_EQ(run(0x3000, 0x8), 0x11u);  // local to PCI
    EXPECT_EQ(std::memcmp(ram + 0x3000, ram + 0x2000, 64), 0);
    EXPECT_EQ(ram[0x3040], 0);
    munmap(ram, 0x100000);
    close(fd);
}

TEST_F(DefaultBoard, ResetGoesBackToPowerOn) {
    auto s = serve(0xb);
    place(*s);
    s->bar_write(BAR0 + 0x40, 0x12345678, 4);
    s->bar_write(BAR0 + 0x04, 0, 4);  // space 0 disabled: BAR2 reads all ones
    EXPECT_EQ(s->bar_read(BAR2, 4), 0xFFFFFFFFu);
    EXPECT_EQ(s->call(board::DEVICE_RESET, nullptr, 0), 0u);
    EXPECT_EQ(s->cfg_read(0x04, 2), 0u);
    EXPECT_EQ(s->cfg_read(0x10, 4), 0u);
    EXPECT_EQ(s->cfg_read(0x14, 4), 1u);
    EXPECT_EQ(s->bar_read(BAR0 + 0x40, 4), 0xFFFFFFFFu);  // not decoded any more
    place(*s);
    EXPECT_EQ(s->bar_read(BAR0 + 0x40, 4), 0u);           // mailbox 0 from the EEPROM
    EXPECT_EQ(s->bar_read(BAR0 + 0x04, 4), 0x10000001u);  // space 0 remap from the EEPROM
}

// A function that drives its interrupt while a byte of its BAR0 is set.
struct Interrupting : sim::PciFunction, sim::Region {
    uint8_t level = 0;
    Interrupting() {
        init_header(0x1234, 0x5678, 0xFF0000, 0);
        set_bar(0, sim::BarDesc{sim::BarDesc::Mem, 0x10});
    }
    sim::Region* bar_region(int bar) override { return bar == 0 ? this : nullptr; }
    bool irq_asserted() const override { return level != 0; }
    uint32_t read(uint32_t, int) override { return level; }
    void write(uint32_t, uint32_t v, int) override { level = uint8_t(v); }
};

uint64_t events(int fd) {
    uint64_t n = 0;
    return read(fd, &n, sizeof n) == ssize_t(sizeof n) ? n : 0;
}

TEST_F(DefaultBoard, InterruptReachesTheEventfdAndFollowsResample) {
    Interrupting f;
    Served s(&f, *m, 0x20);
    const int irq = eventfd(0, EFD_NONBLOCK), resample = eventfd(0, EFD_NONBLOCK);
    int fds[] = {dup(irq), dup(resample)};
    s.send(board::SET_IRQFD, nullptr, 0, fds, 2);
    close(fds[0]);
    close(fds[1]);
    EXPECT_TRUE(s.peer.quiet()) << "SET_IRQFD takes no reply";
    ASSERT_GE(s.chip->resample_fd(), 0);
    s.cfg_write(0x10, 0xFE000000, 4);
    s.cfg_write(0x04, 0x0002, 2);
    EXPECT_EQ(events(irq), 0u);
    s.bar_write(0xFE000000, 1, 1);
    EXPECT_EQ(events(irq), 1u);
    s.bar_write(0xFE000000, 2, 1);  // still high: no new edge
    EXPECT_EQ(events(irq), 0u);
    // The guest's end of interrupt while the level holds raises it again;
    // once the level has fallen, it does not.
    const uint64_t one = 1;
    ASSERT_EQ(write(resample, &one, sizeof one), 8);
    s.chip->resample();
    EXPECT_EQ(events(irq), 1u);
    s.bar_write(0xFE000000, 0, 1);
    ASSERT_EQ(write(resample, &one, sizeof one), 8);
    s.chip->resample();
    EXPECT_EQ(events(irq), 0u);
    close(irq);
    close(resample);
}

}  // namespace
