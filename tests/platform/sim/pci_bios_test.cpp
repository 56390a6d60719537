// The PCI BIOS behind int 0x1A, called as the DOS stand-in calls it.
#include "sim_fixture.h"

using namespace simtest;

namespace {

sim::RmRegs call(sim::Machine& m, uint16_t ax, uint32_t ebx = 0, uint32_t ecx = 0,
                 uint32_t edx = 0, uint32_t esi = 0, uint32_t edi = 0) {
    sim::RmRegs r;
    r.eax = ax, r.ebx = ebx, r.ecx = ecx, r.edx = edx, r.esi = esi, r.edi = edi;
    m.real_mode_interrupt(0x1A, r);
    return r;
}
uint8_t ah(const sim::RmRegs& r) { return uint8_t(r.eax >> 8); }
bool carry(const sim::RmRegs& r) { return (r.flags & 1) != 0; }

}  // namespace

TEST(PciBios, InstallationCheck) {
    auto m = build(SMALL);
    sim::RmRegs r = call(*m, 0xB101, 0, 0xABCDEF00);
    EXPECT_FALSE(carry(r));
    EXPECT_EQ(ah(r), 0);
    EXPECT_EQ(r.eax & 0xFF, 0x01u);     // mechanism #1
    EXPECT_EQ(r.ebx & 0xFFFF, 0x0210u);  // interface level 2.10
    EXPECT_EQ(r.ecx, 0xABCDEF01u);       // CL = last bus, the rest kept
    EXPECT_EQ(r.edx, 0x20494350u);       // "PCI "

    m->faults().no_pci_bios = true;
    r = call(*m, 0xB101);
    EXPECT_TRUE(carry(r));
    EXPECT_NE(r.edx, 0x20494350u);
    EXPECT_NE(ah(r), 0);
}

TEST(PciBios, FindDeviceByIndexAcrossFunctionsAndBuses) {
    auto m = build(SMALL + std::string("device 1:4.0 plain vendor=0x2222 device=0x0030\n"));
    struct { uint16_t dev, ven, index; uint8_t code; uint16_t bx; } cases[] = {
        {0x0030, 0x2222, 0, 0x00, 0x0018},  // 0:3.0
        {0x0030, 0x2222, 1, 0x00, 0x0120},  // 1:4.0, found behind the bridge
        {0x0030, 0x2222, 2, 0x86, 0},       // no third one: DEVICE_NOT_FOUND
        {0x0031, 0x2222, 0, 0x00, 0x0019},  // function 1 of a multi-function device
        {0x0050, 0x3333, 0, 0x00, 0x0028},
        {0x1234, 0x5678, 0, 0x86, 0},
        {0x0030, 0xFFFF, 0, 0x83, 0},  // BAD_VENDOR_ID
    };
    for (auto& c : cases) {
        sim::RmRegs r = call(*m, 0xB102, 0, c.dev, c.ven, c.index);
        EXPECT_EQ(ah(r), c.code) << std::hex << c.dev << " " << c.index;
        EXPECT_EQ(carry(r), c.code != 0);
        if (c.code == 0) {
            EXPECT_EQ(r.ebx & 0xFFFF, c.bx);
        }
    }
}

TEST(PciBios, FindClassCode) {
    auto m = build(SMALL);
    sim::RmRegs r = call(*m, 0xB103, 0, 0x010180, 0, 0);
    EXPECT_EQ(ah(r), 0);
    EXPECT_EQ(r.ebx & 0xFFFF, 0x0019u);
    r = call(*m, 0xB103, 0, 0x0C0300, 0, 0);
    EXPECT_EQ(ah(r), 0x86);
    EXPECT_TRUE(carry(r));
}

TEST(PciBios, ConfigurationReadsAndWritesOfEachWidth) {
    auto m = build(SMALL);
    const uint32_t site = 0x0028;  // 0:5.0
    sim::RmRegs r = call(*m, 0xB108, site, 0xAABBCCDD, 0, 0, 0x08);
    EXPECT_EQ(ah(r), 0);
    EXPECT_EQ(r.ecx, 0xAABBCC07u);  // CL only
    r = call(*m, 0xB109, site, 0xAABBCCDD, 0, 0, 0x02);
    EXPECT_EQ(r.ecx, 0xAABB0050u);
    r = call(*m, 0xB10A, site, 0, 0, 0, 0x00);
    EXPECT_EQ(r.ecx, 0x00503333u);
    r = call(*m, 0xB109, 0x0100 | 0x10, 0, 0, 0, 0x00);  // bus 1 device 2
    EXPECT_EQ(r.ecx & 0xFFFF, 0x4444u);

    EXPECT_EQ(ah(call(*m, 0xB10B, site, 0x11223344, 0, 0, 0x3C)), 0);  // CL = 0x44
    EXPECT_EQ(cfg_read(*m, 0, 5, 0, 0x3C, 1), 0x44u);
    EXPECT_EQ(ah(call(*m, 0xB10C, site, 0xFFFF0000, 0, 0, 0x04)), 0);  // command off
    EXPECT_EQ(cfg_read(*m, 0, 5, 0, 0x04, 2), 0u);
    EXPECT_EQ(ah(call(*m, 0xB10D, site, 0xE1000000, 0, 0, 0x10)), 0);
    EXPECT_EQ(cfg_read(*m, 0, 5, 0, 0x10, 4), 0xE1000000u);
}

TEST(PciBios, ErrorReturns) {
    auto m = build(SMALL);
    struct { uint16_t ax; uint16_t di; uint8_t code; } cases[] = {
        {0xB109, 0x01, 0x87}, {0xB10A, 0x02, 0x87}, {0xB10C, 0x03, 0x87}, {0xB10D, 0x06, 0x87},
        {0xB108, 0x100, 0x87},  // beyond the 256-byte space
        {0xB108, 0xFF, 0x00},   {0xB109, 0xFE, 0x00}, {0xB10A, 0xFC, 0x00},
        {0xB1FF, 0, 0x81},      // FUNC_NOT_SUPPORTED
        {0xB10E, 0, 0x81},
    };
    for (auto& c : cases) {
        sim::RmRegs r = call(*m, c.ax, 0x0028, 0, 0, 0, c.di);
        EXPECT_EQ(ah(r), c.code) << std::hex << c.ax << " di " << c.di;
        EXPECT_EQ(carry(r), c.code != 0);
    }
    // A read of an absent device is no error: the BIOS passes on all ones.
    sim::RmRegs r = call(*m, 0xB109, 0x0048, 0, 0, 0, 0);
    EXPECT_EQ(ah(r), 0);
    EXPECT_EQ(r.ecx & 0xFFFF, 0xFFFFu);
    // Without a PCI BIOS nothing of it answers.
    m->faults().no_pci_bios = true;
    EXPECT_EQ(ah(call(*m, 0xB109, 0x0028, 0, 0, 0, 0)), 0x81);
}

TEST(PciBios, WorksOverMechanism1AsTracedPortCycles) {
    auto m = build(SMALL);
    m->trace_on(true);
    call(*m, 0xB109, 0x0028, 0, 0, 0, 0x06);
    const auto& t = m->trace();
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].space, sim::Space::Io);
    EXPECT_EQ(t[0].addr, 0xCF8u);
    EXPECT_TRUE(t[0].write);
    EXPECT_EQ(t[0].value, 0x80002804u);
    EXPECT_EQ(t[1].addr, 0xCFEu);
    EXPECT_EQ(t[1].width, 2);
    EXPECT_FALSE(t[1].write);
}

TEST(PciBios, VectorTableRoutesTheInterrupt) {
    auto m = build(SMALL);
    uint32_t v1a = m->mem_read(4 * 0x1A, 4);
    EXPECT_EQ(v1a >> 16, 0xF000u);
    // A vector pointing at a host routine runs it; the BIOS then is not reached.
    int calls = 0;
    uint32_t h = m->add_rm_handler([&](sim::Machine&, sim::RmRegs& r) { calls++, r.eax = 0x1234; });
    ASSERT_NE(h, 0u);
    m->mem_write(4 * 0x1A, h, 4);
    EXPECT_EQ(call(*m, 0xB101).eax, 0x1234u);
    EXPECT_EQ(calls, 1);
    m->mem_write(4 * 0x1A, v1a, 4);
    EXPECT_EQ(call(*m, 0xB101).edx, 0x20494350u);
    // Other vectors point at an iret: the registers come back as they went in.
    sim::RmRegs r;
    r.eax = 0x4C00;
    m->real_mode_interrupt(0x21, r);
    EXPECT_EQ(r.eax, 0x4C00u);
}

TEST(PciBios, ManyDevicesAllWithinTheLastBus) {
    auto m = build(SMALL + std::string("fault many_devices\n"));
    sim::RmRegs r = call(*m, 0xB101);
    int last = r.ecx & 0xFF;
    EXPECT_GE(last, 3);  // spread over several buses
    // The scan the DOS realization makes: function 0 of every device.
    int present = 0, buses_used = 0;
    for (int bus = 0; bus <= last; bus++) {
        int here = 0;
        for (int dev = 0; dev < 32; dev++) {
            sim::RmRegs w = call(*m, 0xB109, uint32_t(bus << 8 | dev << 3), 0, 0, 0, 0);
            if ((w.ecx & 0xFFFF) != 0xFFFF) here++;
        }
        present += here;
        buses_used += here > 0;
    }
    EXPECT_GT(present, 100);
    EXPECT_GE(buses_used, 3);
    for (int dev = 0; dev < 32; dev++)  // nothing beyond the last bus
        EXPECT_EQ(cfg_read(*m, last + 1, dev, 0, 0, 4), 0xFFFFFFFFu);
}
