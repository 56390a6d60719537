// The Tessel DMA engine, programmed the way the monitor programs it: the
// TesselR3 through its register block on the local bus (reached through the
// BAR2 window), the TesselSD through its runtime registers 0x94-0xA8.
#include <cstring>

#include <gtest/gtest.h>

#include "platform/sim/chips/dma_engine.h"
#include "tests/platform/sim/chips_board.h"

using namespace chips_test;

namespace {

constexpr uint32_t REGBASE = 0x30000000;
constexpr uint32_t SRAM = 0x10000000;
constexpr uint32_t DONE = sim::DmaEngine::CSR_DONE, ERROR = sim::DmaEngine::CSR_ERROR;

struct DmaBoard {
    Board b;
    bool sd;

    explicit DmaBoard(const char* kind)
        : b(Board::make(kind, line_with({{SRAM, 0x100000}}, {{0x00, 0x54035A4C},
                                                             {0x14, 0xFFF00000},
                                                             {0x18, SRAM | 1}}))),
          sd(std::strcmp(kind, "tesselsd") == 0) {}

    // A DMA register: the TesselR3's through the register window (bus
    // region descriptor low byte 0x0B, space 0 at regbase, both restored);
    // the TesselSD's one channel at runtime offset reg - 0x80.
    uint32_t dma(uint32_t reg) {
        if (sd) return b.rtr(uint16_t(reg - 0x80));
        uint32_t v = 0;
        window([&](uint32_t pci) { v = b.m->mem_read(pci + reg, 4); });
        return v;
    }
    void set_dma(uint32_t reg, uint32_t v) {
        if (sd) return b.set_rtr(uint16_t(reg - 0x80), v);
        window([&](uint32_t pci) { b.m->mem_write(pci + reg, v, 4); });
    }
    template <class F>
    void window(F f) {
        const uint32_t busdesc = b.rtr(0x18), remap = b.rtr(0x04);
        b.set_rtr(0x18, (busdesc & 0xFFFFFF00) | 0x0B);
        f(b.window(REGBASE));
        b.set_rtr(0x18, busdesc);
        b.set_rtr(0x04, remap);
    }
    // The monitor's start: mode, then (single block only) the addresses and
    // count, the descriptor pointer, then the go bits into command/status.
    void start(int ch, uint32_t mode, uint32_t pci, uint32_t loc, uint32_t count, uint32_t descr) {
        const uint32_t blk = ch ? 0x114 : 0x100;
        set_dma(blk, mode);
        if (!(mode & 0x200)) {
            set_dma(blk + 4, pci);
            set_dma(blk + 8, loc);
            set_dma(blk + 12, count);
        }
        set_dma(blk + 16, descr);
        set_dma(0x128, dma(0x128) | (ch ? 0x300 : 0x003));
    }
    uint32_t status(int ch) { return (dma(0x128) >> (8 * ch)) & 0xFF; }

    uint8_t* ram(uint32_t phys) { return b.m->ram_host(phys); }
    sim::LocalBus& local() { return b.chip->local_bus(); }
    void put_descr(bool in_pci, uint32_t at, uint32_t pci, uint32_t loc, uint32_t count,
                   uint32_t descr) {
        const uint32_t d[4] = {pci, loc, count, descr};
        for (int i = 0; i < 4; ++i) {
            if (in_pci)
                b.m->mem_write(at + 4 * i, d[i], 4);
            else
                local().write(at + 4 * i, d[i], 4);
        }
    }
};

void fill(uint8_t* p, int n, uint8_t seed) {
    for (int i = 0; i < n; ++i) p[i] = uint8_t(seed + i * 7);
}

TEST(ChipsDma, SingleBlockInBothDirections) {
    struct Case {
        const char* kind;
        int ch;
        uint32_t mode, pci, loc, count;
    } cases[] = {
        {"tesselr3", 0, 0x1C3, 0x00200000, SRAM + 0x8000, 0x1000},
        {"tesselr3", 1, 0x1C3, 0x00200100, SRAM + 0x20000, 0x40},
        {"tesselr3", 0, 0x1C0, 0x00200003, SRAM + 0x101, 7},  // 8-bit bus, odd everything
        {"tesselsd", 1, 0x1C3, 0x00210000, SRAM + 0x4000, 0x800},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " ch" << c.ch << " mode " << std::hex << c.mode);
        DmaBoard d(c.kind);
        // PCI to local (descriptor pointer bit 3 clear).
        fill(d.ram(c.pci), int(c.count), 0x11);
        d.b.m->trace_on(true);
        d.start(c.ch, c.mode, c.pci, c.loc, c.count, 0);
        EXPECT_EQ(d.status(c.ch) & (DONE | ERROR), DONE);
        for (uint32_t i = 0; i < c.count; ++i) {
            ASSERT_EQ(d.local().read(c.loc + i, 1), d.ram(c.pci)[i]) << i;
        }
        EXPECT_EQ(d.local().read(c.loc + c.count, 1), 0u);  // not one byte more
        if ((c.mode & 3) == 0) {  // an 8-bit local bus: byte cycles on PCI too
            for (const sim::Cycle& cy : d.b.m->trace()) {
                if (cy.space == sim::Space::Mem && cy.addr >= c.pci && cy.addr < c.pci + c.count) {
                    EXPECT_EQ(cy.width, 1);
                }
            }
        }
        // Local to PCI (bit 3 set) into a cleared buffer.
        std::memset(d.ram(c.pci), 0, c.count + 1);
        d.start(c.ch, c.mode, c.pci, c.loc, c.count, 0x8);
        EXPECT_EQ(d.status(c.ch) & (DONE | ERROR), DONE);
        for (uint32_t i = 0; i < c.count; ++i) {
            ASSERT_EQ(d.ram(c.pci)[i], d.local().read(c.loc + i, 1)) << i;
        }
        EXPECT_EQ(d.ram(c.pci)[c.count], 0u);
    }
}

TEST(ChipsDma, ChainWithDescriptorsInPciAndLocalMemory) {
    for (const char* kind : {"tesselr3", "tesselsd"}) {
        SCOPED_TRACE(kind);
        DmaBoard d(kind);
        const int ch = d.sd ? 1 : 0;
        fill(d.ram(0x00200000), 0x100, 0x20);
        d.local().write(SRAM + 0x40000, 0xDEADBEEF, 4);
        fill(d.ram(0x00220000), 0x10, 0x90);
        // 1: in PCI memory, PCI to local, next in local memory.
        d.put_descr(true, 0x00300000, 0x00200000, SRAM + 0x1000, 0x100, (SRAM + 0x80000) | 0);
        // 2: in local memory, local to PCI, next in PCI memory.
        d.put_descr(false, SRAM + 0x80000, 0x00210000, SRAM + 0x40000, 4, 0x00300020 | 1 | 8);
        // 3: in PCI memory, PCI to local, end of chain.
        d.put_descr(true, 0x00300020, 0x00220000, SRAM + 0x2000, 0x10, 2);
        d.start(ch, 0x1C3 | 0x200, 0, 0, 0, 0x00300000 | 1);
        EXPECT_EQ(d.status(ch) & (DONE | ERROR), DONE);
        EXPECT_EQ(d.local().read(SRAM + 0x1000, 4), d.b.m->mem_read(0x00200000, 4));
        EXPECT_EQ(d.local().read(SRAM + 0x10FC, 4), d.b.m->mem_read(0x002000FC, 4));
        EXPECT_EQ(d.b.m->mem_read(0x00210000, 4), 0xDEADBEEFu);
        EXPECT_EQ(d.local().read(SRAM + 0x200C, 4), d.b.m->mem_read(0x0022000C, 4));
        // The channel shows the last descriptor it worked on.
        const uint32_t blk = ch ? 0x114 : 0x100;
        EXPECT_EQ(d.dma(blk + 4), 0x00220000u);
        EXPECT_EQ(d.dma(blk + 16), 2u);
    }
}

TEST(ChipsDma, LoopingChainStopsWithError) {
    DmaBoard d("tesselr3");
    // A descriptor that names itself as the next one and never ends.
    d.put_descr(false, SRAM + 0x100, 0x00200000, SRAM + 0x1000, 16, SRAM + 0x100);
    d.start(0, 0x3C3, 0, 0, 0, SRAM + 0x100);
    EXPECT_EQ(d.status(0) & (DONE | ERROR), DONE | ERROR);
    // The next start clears the status; channel 1 was never touched.
    d.put_descr(false, SRAM + 0x100, 0x00200000, SRAM + 0x1000, 16, 2);
    d.start(0, 0x3C3, 0, 0, 0, SRAM + 0x100);
    EXPECT_EQ(d.status(0) & (DONE | ERROR), DONE);
    EXPECT_EQ(d.status(1), 0u);
}

TEST(ChipsDma, TransferIntoItsOwnCommandRegisterDoesNotRestartIt) {
    DmaBoard d("tesselr3");
    // The block carries the go bits of both channels onto 0x128 itself.
    d.b.m->mem_write(0x00200000, 0x00000303, 4);
    d.start(0, 0x1C3, 0x00200000, REGBASE + 0x128, 4, 0);
    EXPECT_EQ(d.status(0) & (DONE | ERROR), DONE);
    EXPECT_EQ(d.status(1) & DONE, DONE);  // channel 1 ran once, from channel 0's write
}

TEST(ChipsDma, GoBitsNeedEnableAndReadBackClear) {
    DmaBoard d("tesselr3");
    fill(d.ram(0x00200000), 16, 1);
    d.set_dma(0x100, 0x1C3);
    d.set_dma(0x104, 0x00200000);
    d.set_dma(0x108, SRAM);
    d.set_dma(0x10C, 16);
    d.set_dma(0x110, 0);
    d.set_dma(0x128, 0x2);  // start without enable
    EXPECT_EQ(d.status(0), 0u);
    EXPECT_EQ(d.local().read(SRAM, 1), 0u);
    d.set_dma(0x128, 0x3);
    EXPECT_EQ(d.status(0), DONE | 1u);  // enable stays, start reads zero
    EXPECT_EQ(d.local().read(SRAM, 1), 1u);
    // The R3 has no DMA registers in its runtime space.
    EXPECT_EQ(d.b.rtr(0x94), 0u);
}

TEST(ChipsDma, TesselSdChannelIsAlsoInItsLocalRegisterBlock) {
    DmaBoard sd("tesselsd");
    sd.b.set_rtr(0x98, 0x12345678);
    const uint32_t regs = sd.b.window(REGBASE);
    EXPECT_EQ(sd.b.m->mem_read(regs + 0x118, 4), 0x12345678u);
    sd.b.m->mem_write(regs + 0x104, 0xFFFFFFFF, 4);  // no channel 0
    EXPECT_EQ(sd.b.m->mem_read(regs + 0x104, 4), 0u);
    EXPECT_EQ(sd.b.m->mem_read(regs + 0x100, 4), 0u);
}

}  // namespace
