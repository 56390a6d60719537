// The PCI BIOS side of the realization: what each call puts in the register
// block that reaches interrupt 0x1A, the presence check, the short-circuits
// before it, the word composition of double words, and the registry scan.
#include <functional>

#include <gtest/gtest.h>

#include "hw/hw.h"
#include "tests/hw/fake_pc.h"

namespace {

using hwtest::FakePc;

pci_site site(uint16_t bus, uint16_t dev) {
    pci_site s{};
    s.bus = bus;
    s.dev = dev;
    return s;
}

class PciBios : public ::testing::Test {
protected:
    void SetUp() override { pc = &hwtest::install_fake_pc(); }
    // A successful presence check with the given last bus.
    void present(uint8_t last) {
        // The check takes the last bus from CL, and pciRegisterDevs scans up to and including it.
        pc->present_ecx = last;
        ASSERT_EQ(pciBiosPresent(nullptr), 1);
        pc->calls.clear();
    }
    void absent() {
        // Bit 0 of the flags is the carry. Setting it makes the check fail, and that failure
        // withdraws the success noted before.
        pc->present_flags = 1;
        ASSERT_EQ(pciBiosPresent(nullptr), 0);
        pc->calls.clear();
    }
    FakePc* pc = nullptr;
};

// One call and the six register values it must load; the members not listed here are expected to
// be 0.
struct block_case {
    const char* what;
    std::function<void()> call;
    uint32_t eax, ebx, ecx, edx, esi, edi;
};

TEST_F(PciBios, EachCallFillsOnlyItsRegisters) {
    present(0);
    pc->add_device(2, 0x58, 0x12345678);
    // Bus 2 and devfn 0x58 combine to 2 << 8 | 0x58 = 0x0258, the ebx value of the configuration
    // rows below.
    pci_site s = site(2, 0x58);
    pci_site found{};
    const block_case cases[] = {
        {"present", [] { pciBiosPresent(nullptr); }, 0xB101, 0, 0, 0, 0, 0},
        {"find", [&] { pciFindDevice(&found, 0x5403, 0x5A4C, 3); }, 0xB102, 0, 0x5403, 0x5A4C, 3,
         0},
        {"read byte", [&] { pciReadConfigByte(s, 0x3D); }, 0xB108, 0x0258, 0, 0, 0, 0x3D},
        {"read word", [&] { pciReadConfigWord(s, 0x0E); }, 0xB109, 0x0258, 0, 0, 0, 0x0E},
        {"write byte", [&] { pciWriteConfigByte(s, 0x3C, 0xA5); }, 0xB10B, 0x0258, 0xA5, 0, 0,
         0x3C},
        {"write word", [&] { pciWriteConfigWord(s, 0x04, 0x8007); }, 0xB10C, 0x0258, 0x8007, 0,
         0, 0x04},
    };
    for (const block_case& c : cases) {
        SCOPED_TRACE(c.what);
        // Kept as a plain number, so the check below proves that the call raised exactly one
        // interrupt.
        int before = dos16m_test::last_rm_call().calls;
        c.call();
        const dos16m_test::rm_call& rm = dos16m_test::last_rm_call();
        ASSERT_EQ(rm.calls, before + 1);
        EXPECT_EQ(rm.intno, 0x1A);
        EXPECT_EQ(rm.bh, 0);
        EXPECT_EQ(rm.cx, 0);
        _dpmi32 want{};
        want.eax = c.eax;
        want.ebx = c.ebx;
        want.ecx = c.ecx;
        want.edx = c.edx;
        want.esi = c.esi;
        want.edi = c.edi;
        // Every member the call does not use is 0, sp and ss included.
        EXPECT_EQ(0, std::memcmp(&rm.block, &want, sizeof want))
            << std::hex << "eax " << rm.block.eax << " ebx " << rm.block.ebx << " ecx "
            << rm.block.ecx << " edx " << rm.block.edx << " esi " << rm.block.esi << " edi "
            << rm.block.edi << " flags " << rm.block.flags << " sp " << rm.block.sp << " ss "
            << rm.block.ss;
    }
}

TEST_F(PciBios, PresenceCheckNeedsCarryClearSignatureAndAhZero) {
    // Only the low half of edx counts: 0xDEAD4350 passes, while 0x20494351 fails because its low
    // half differs from 0x4350.
    struct {
        const char* what;
        uint16_t flags;
        uint32_t eax, edx;
        uint16_t want;
    } cases[] = {
        {"present", 0, 0x0001, 0x20494350, 1},
        {"upper signature half not examined", 0, 0x0001, 0xDEAD4350, 1},
        {"carry set", 1, 0x0001, 0x20494350, 0},
        {"wrong signature", 0, 0x0001, 0x20494351, 0},
        {"AH not 0", 0, 0x8101, 0x20494350, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        pc->present_flags = c.flags;
        pc->present_eax = c.eax;
        pc->present_edx = c.edx;
        pc->present_ebx = 0x0210;
        // Only the low byte may be used; taking the whole word would report bus 0x103 instead of
        // 3.
        pc->present_ecx = 0x0103;  // CL = 3
        // Filled with 7 so that a write to the block on a failed check would show.
        pcibios_id id{7, 7, 7};
        EXPECT_EQ(pciBiosPresent(&id), c.want);
        if (c.want) {
            EXPECT_EQ(id.mechanism, 0x01);
            EXPECT_EQ(id.version, 0x0210);
            EXPECT_EQ(id.lastbus, 3);
        } else {
            EXPECT_EQ(id.mechanism, 7);  // untouched on failure
            // A failed check also withdraws an earlier success.
            EXPECT_EQ(pciReadConfigWord(site(0, 0), 0), 0xFFFF);
        }
    }
}

TEST_F(PciBios, WithoutBiosNothingReachesInterrupt1A) {
    present(0);
    pc->add_device(0, 0, 0x11112222);
    // Fills the registry while the BIOS is present, so the end of the test can tell a refused scan
    // from one that emptied it.
    ASSERT_EQ(pciRegisterDevs(), 1);
    absent();
    // Read after absent, whose own presence check still raises the interrupt.
    int before = dos16m_test::last_rm_call().calls;
    pci_site s = site(0, 0), found = site(9, 9);
    EXPECT_EQ(pciReadConfigByte(s, 0), 0xFF);
    EXPECT_EQ(pciReadConfigWord(s, 0), 0xFFFF);
    EXPECT_EQ(pciReadConfigDword(s, 0), 0xFFFFFFFFu);
    EXPECT_EQ(pciWriteConfigByte(s, 4, 1), 0);
    EXPECT_EQ(pciWriteConfigWord(s, 4, 1), 0);
    EXPECT_EQ(pciWriteConfigDword(s, 4, 1), 0);
    EXPECT_EQ(pciFindDevice(&found, 0x2222, 0x1111, 0), 0);
    EXPECT_EQ(found.bus, 9);
    // The registry is left as it was.
    EXPECT_EQ(pciRegisterDevs(), 0);
    // The refused scan answered 0, yet the one device registered before is still counted.
    EXPECT_EQ(pciDevCount(), 1);
    EXPECT_EQ(dos16m_test::last_rm_call().calls, before);
}

TEST_F(PciBios, FailedDpmiCallReadsAsBiosFailure) {
    present(0);
    pc->add_device(0, 0, 0x11112222);
    // The failure is in the call that carries the interrupt, not in the BIOS. The device exists,
    // so 0xFFFF cannot come from an empty slot.
    dos16m_test::set_rm_call_fails(true);
    EXPECT_EQ(pciReadConfigWord(site(0, 0), 0), 0xFFFF);
    EXPECT_EQ(pciWriteConfigWord(site(0, 0), 4, 1), 0);
    // Must come last: a failed check withdraws the presence, and the two calls above would then
    // fail without trying the interrupt.
    EXPECT_EQ(pciBiosPresent(nullptr), 0);
    dos16m_test::set_rm_call_fails(false);
}

TEST_F(PciBios, FindDeviceFillsSiteAndAnswersOneEvenForDeviceZero) {
    present(0);
    // The device number is the high half of the double word and the vendor number the low half, in
    // the order pciFindDevice takes them.
    pc->add_device(0, 0x00, 0x54035A4C);
    pc->add_device(3, 0x60, 0x54035A4C);
    pci_site s = site(9, 9);
    // Bus 0, device 0 is a valid find, so the answer is a plain 1 and cannot be taken from the
    // site value.
    EXPECT_EQ(pciFindDevice(&s, 0x5403, 0x5A4C, 0), 1);
    EXPECT_EQ(s.bus, 0);
    EXPECT_EQ(s.dev, 0);
    EXPECT_EQ(pciFindDevice(&s, 0x5403, 0x5A4C, 1), 1);
    EXPECT_EQ(s.bus, 3);
    EXPECT_EQ(s.dev, 0x60);
    // Set to 9 again, so that the search for a third match, which does not exist, can be seen to
    // leave the site alone.
    s = site(9, 9);
    EXPECT_EQ(pciFindDevice(&s, 0x5403, 0x5A4C, 2), 0);
    EXPECT_EQ(s.bus, 9);
}

TEST_F(PciBios, DoubleWordIsTwoWordAccessesInOrder) {
    present(0);
    pc->add_device(1, 0x08, 0x5A4C5403);
    pci_site s = site(1, 0x08);

    EXPECT_EQ(pciReadConfigDword(s, 0), 0x5A4C5403u);
    ASSERT_EQ(pc->calls.size(), 2u);
    EXPECT_EQ(pc->calls[0].ax, 0xB109);
    // The id 0x5A4C5403 has its high word at register 2 and its low word at register 0.
    EXPECT_EQ(pc->calls[0].edi, 2u);  // the high word first
    EXPECT_EQ(pc->calls[1].edi, 0u);

    pc->calls.clear();
    EXPECT_EQ(pciWriteConfigDword(s, 0x10, 0xAABBCCDD), 1);
    ASSERT_EQ(pc->calls.size(), 2u);
    EXPECT_EQ(pc->calls[0].ax, 0xB10C);
    EXPECT_EQ(pc->calls[0].edi, 0x10u);  // the low word first
    EXPECT_EQ(pc->calls[0].ecx, 0xCCDDu);
    EXPECT_EQ(pc->calls[1].edi, 0x12u);
    EXPECT_EQ(pc->calls[1].ecx, 0xAABBu);

    // A failed low half stops the write; a failed read half gives 0xFFFF.
    pc->failing = {uint32_t(0x0108) << 8 | 0x20};
    pc->calls.clear();
    EXPECT_EQ(pciWriteConfigDword(s, 0x20, 0x12345678), 0);
    EXPECT_EQ(pc->calls.size(), 1u);
    pc->failing = {uint32_t(0x0108) << 8 | 0x12};
    // Register 0x10 still holds 0xAABBCCDD from the write above. The high half fails and reads
    // 0xFFFF, the low half gives 0xCCDD.
    EXPECT_EQ(pciReadConfigDword(s, 0x10), 0xFFFFCCDDu);
    // The low word goes first and succeeds, so 0x2222 is already stored when the call answers 0: a
    // failed write may be half done.
    EXPECT_EQ(pciWriteConfigDword(s, 0x10, 0x11112222), 0);  // the high half failed
}

TEST_F(PciBios, RegistryScansFunctionZeroByBusThenDevice) {
    present(1);
    pc->add_device(1, 0x00, 0x00010001);
    pc->add_device(0, 0xF8, 0x00020002);
    pc->add_device(0, 0x08, 0x00030003);
    pc->add_device(0, 0x11, 0x00040004);  // device 2, function 1: never registered
    pc->add_device(2, 0x00, 0x00050005);  // beyond the last bus
    pc->add_device(1, 0x58, 0xFFFFFFFF);  // all ones: nobody answers

    EXPECT_EQ(pciRegisterDevs(), 3);
    // Bus order first, then device order, whatever the order of adding. 0xF8 is device 31,
    // function 0, the last one scanned on a bus.
    const pci_site want[] = {site(0, 0x08), site(0, 0xF8), site(1, 0x00)};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(pciGetSite(uint16_t(i)).bus, want[i].bus) << i;
        EXPECT_EQ(pciGetSite(uint16_t(i)).dev, want[i].dev) << i;
    }
    // Two word reads per device number and bus: 32 x (last bus + 1) double words.
    EXPECT_EQ(pc->calls.size(), 2u * 32 * 2);
    // Index 3 is one past the last entry and gives the zero site, which looks the same as bus 0,
    // device 0.
    EXPECT_EQ(pciGetSite(3).bus, 0);
    EXPECT_EQ(pciGetSite(3).dev, 0);

    // Emptied first: the same registry again.
    EXPECT_EQ(pciRegisterDevs(), 3);
    EXPECT_EQ(pciDevCount(), 3);
    EXPECT_EQ(pciGetSite(2).bus, 1);
}

TEST_F(PciBios, RegistryHoldsTheFirstHundredAndStopsScanning) {
    // Buses 0 to 4 with 32 devices each make 160 candidates, well over the hundred that fit.
    present(4);
    for (uint16_t bus = 0; bus <= 4; ++bus)
        for (uint16_t dev = 0; dev < 32; ++dev) pc->add_device(bus, uint16_t(dev << 3), 0x10001);
    EXPECT_EQ(pciRegisterDevs(), 100);
    EXPECT_EQ(pciDevCount(), 100);
    // Index 99 is 3 x 32 + 3, so the last entry kept is device 3 on bus 3.
    EXPECT_EQ(pciGetSite(99).bus, 3);
    EXPECT_EQ(pciGetSite(99).dev, 3 << 3);
    EXPECT_EQ(pciGetSite(100).bus, 0);
    EXPECT_EQ(pciGetSite(100).dev, 0);
    EXPECT_EQ(pc->calls.size(), 2u * 100);  // nothing read after the hundredth
}

TEST_F(PciBios, EmptyRegistryGivesTheZeroSite) {
    present(0);
    // No device was added, so the scan must also clear whatever an earlier test left in the
    // registry.
    EXPECT_EQ(pciRegisterDevs(), 0);
    EXPECT_EQ(pciDevCount(), 0);
    EXPECT_EQ(pciGetSite(0).bus, 0);
    EXPECT_EQ(pciGetSite(0).dev, 0);
}

}  // namespace
