// The Windows realization on the Win32 and VMM stand-ins with the real
// driver module: the three map records and their messages, windows and
// translations, configuration requests, the heap, and the driver missing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "hw/hw.h"
#include "platform/sim/sim.h"
#include "platform/vmm/vmm.h"
#include "platform/win95/win95_test.h"
#include "tests/win/win_fixture.h"
#include "win/vxd_client.h"

namespace {

using WinClient = wintest::WinFixture;

TEST_F(WinClient, ErrorNamesCoverTheTableAndAnythingAbove) {
    const struct {
        uint32_t code;
        const char* text;
    } cases[] = {
        {0, "No error (ZelkorERR_SUCCESS)"},
        {1, "Call kernal mode programmer! (ZelkorERR_UNKNOWN)"},
        {2, "Illegal parameter (ZelkorERR_BADPARM)"},
        {3, "No room to store lin/phys pointer data (ZelkorERR_MAPLISTFULL)"},
        {4, "Linear address not in list (ZelkorERR_MAPNOTFOUND)"},
        {5, "Error freeing physical memory (ZelkorERR_UNMAPERR)"},
        {6, "Error reading page table (ZelkorERR_PAGETABLE)"},
        {7, "(Unknown error)"},
        {0xFFFFFFFF, "(Unknown error)"},
    };
    for (const auto& c : cases) EXPECT_STREQ(vxdErrorName(c.code), c.text) << c.code;
}

// Three windows live at once (what the fill needs); the fourth is refused
// with 0003 before anything reaches the driver, and works again once one of
// the three is released.
TEST_F(WinClient, ThreeWindowsLiveAtOnceAndTheFourthIsRefused) {
    ASSERT_TRUE(vxdOpen());
    far_ptr w[3];
    for (int i = 0; i < 3; ++i) {
        w[i] = pmiMapPhysToProtPtr(0x100000 + 0x1000 * uint32_t(i), 0x10);
        ASSERT_FALSE(is_null(w[i])) << i;
    }
    const int reserved = int(vmm::usage().reservations);
    start_capture();
    far_ptr fourth = pmiMapPhysToProtPtr(0x123456, 4);
    EXPECT_TRUE(is_null(fourth));
    EXPECT_EQ(stop_capture(), "vxdMapPhysToProtPtr(): error: 0003 mapping phys: 00123456\n");
    EXPECT_EQ(int(vmm::usage().reservations), reserved);

    EXPECT_EQ(pmiFreeDesc(w[1]), 1);
    far_ptr again = pmiMapPhysToProtPtr(0x123456, 4);
    ASSERT_FALSE(is_null(again));
    EXPECT_EQ(again.off & 0xFFF, 0x456u);  // the page offset is kept
    EXPECT_EQ(pmiFreeDesc(again), 1);
    EXPECT_EQ(pmiFreeDesc(w[0]), 1);
    EXPECT_EQ(pmiFreeDesc(w[2]), 1);
    EXPECT_EQ(int(vmm::usage().reservations), reserved - 3);
}

TEST_F(WinClient, ReleasingTwiceOrAPointerThatIsNoWindowPrints0004) {
    ASSERT_TRUE(vxdOpen());
    far_ptr w = pmiMapPhysToProtPtr(0x200010, 8);
    ASSERT_FALSE(is_null(w));
    ASSERT_EQ(pmiFreeDesc(w), 1);
    start_capture();
    EXPECT_EQ(pmiFreeDesc(w), 0);
    char expect[160];
    std::snprintf(expect, sizeof expect,
                  "vxdFreeDesc(): error: 0004: Linear address not in list "
                  "(ZelkorERR_MAPNOTFOUND) unmapping lin: %8.8x\n",
                  unsigned(w.off));
    EXPECT_EQ(stop_capture(), expect);
    // A pointer moved along a live window does not name it.
    far_ptr v = pmiMapPhysToProtPtr(0x200010, 8);
    ASSERT_FALSE(is_null(v));
    start_capture();
    EXPECT_EQ(pmiFreeDesc(v + 1), 0);
    EXPECT_NE(stop_capture().find("error: 0004"), std::string::npos);
    EXPECT_EQ(pmiFreeDesc(v), 1);
}

TEST_F(WinClient, ACountOfZeroGivesNullWithoutAMessage) {
    ASSERT_TRUE(vxdOpen());
    start_capture();
    EXPECT_TRUE(is_null(pmiMapPhysToProtPtr(0x1000, 0)));
    EXPECT_EQ(stop_capture(), "");
}

// Each access through a window is one bus cycle of its width at the
// physical address, and the window's bytes translate back to it.
TEST_F(WinClient, WindowAccessesAreSingleCyclesAndTranslateBack) {
    ASSERT_TRUE(vxdOpen());
    sim::Machine& m = sim::machine();
    far_ptr w = pmiMapPhysToProtPtr(0x300ffe, 8);  // across a page boundary
    ASSERT_FALSE(is_null(w));
    m.trace_on(true);
    m.clear_trace();
    pmiWrite32(w + 1, 0x11223344);
    EXPECT_EQ(pmiRead16(w + 2), 0x2233);
    EXPECT_EQ(pmiRead8(w + 1), 0x44);
    uint32_t v = 0;
    memcpy32(&v, w + 1, 4);
    EXPECT_EQ(v, 0x11223344u);
    m.trace_on(false);
    const auto& t = m.trace();
    ASSERT_EQ(t.size(), 4u);
    const struct {
        uint32_t addr;
        int width;
        bool write;
    } want[] = {{0x300fff, 4, true}, {0x301000, 2, false}, {0x300fff, 1, false}, {0x300fff, 4, false}};
    for (size_t i = 0; i < t.size(); ++i) {
        EXPECT_EQ(t[i].space, sim::Space::Mem) << i;
        EXPECT_EQ(t[i].addr, want[i].addr) << i;
        EXPECT_EQ(t[i].width, want[i].width) << i;
        EXPECT_EQ(t[i].write, want[i].write) << i;
    }
    EXPECT_EQ(pmiGetPhysicalAddress(w), 0x300ffeu);
    EXPECT_EQ(pmiGetPhysicalAddress(w + 5), 0x301003u);
    EXPECT_EQ(pmiFreeDesc(w), 1);
}

// memcpy32 of 7 bytes: one double word, then three bytes, upward.
TEST_F(WinClient, Memcpy32MovesDoubleWordsThenBytes) {
    ASSERT_TRUE(vxdOpen());
    sim::Machine& m = sim::machine();
    const uint8_t src[7] = {1, 2, 3, 4, 5, 6, 7};
    far_ptr w = pmiMapPhysToProtPtr(0x400000, 7);
    ASSERT_FALSE(is_null(w));
    m.trace_on(true);
    m.clear_trace();
    memcpy32(w, src, 7);
    memcpy32(w, src, 0);
    m.trace_on(false);
    ASSERT_EQ(m.trace().size(), 4u);
    EXPECT_EQ(m.trace()[0].width, 4);
    for (int i = 1; i < 4; ++i) {
        EXPECT_EQ(m.trace()[size_t(i)].width, 1);
        EXPECT_EQ(m.trace()[size_t(i)].addr, 0x400003u + uint32_t(i));
    }
    EXPECT_EQ(std::memcmp(m.ram_host(0x400000), src, 7), 0);
    EXPECT_EQ(pmiFreeDesc(w), 1);
}

// The host buffer: the program's own pointer, a window onto its physical
// address and the machine's RAM are the same bytes, all 64 KB of them.
TEST_F(WinClient, HeapBlockIsPhysicallyContiguousProgramMemory) {
    ASSERT_TRUE(vxdOpen());
    auto* buf = static_cast<uint8_t*>(pmiAllocMem(0x10000));
    ASSERT_NE(buf, nullptr);
    uint32_t phys = pmiGetPhysicalAddress(buf);
    ASSERT_NE(phys, 0xFFFFFFFFu);
    sim::Machine& m = sim::machine();
    buf[0] = 0x5a;
    buf[0xFFFF] = 0xa5;
    EXPECT_EQ(m.mem_read(phys, 1), 0x5au);
    EXPECT_EQ(m.mem_read(phys + 0xFFFF, 1), 0xa5u);
    m.mem_write(phys + 0x8001, 0x77, 1);  // as DMA would
    EXPECT_EQ(buf[0x8001], 0x77);
    EXPECT_EQ(pmiFreeMem(buf), 1);
}

// A block given back is taken again by the next one that fits, so that a
// command that allocates on every run (the search list) never uses up RAM;
// a larger block gets memory of its own.
TEST_F(WinClient, FreedHeapMemoryIsTakenAgain) {
    ASSERT_TRUE(vxdOpen());
    void* first = pmiAllocMem(0x10000);
    ASSERT_NE(first, nullptr);
    const uint32_t phys = pmiGetPhysicalAddress(first);
    ASSERT_EQ(pmiFreeMem(first), 1);
    for (int i = 0; i < 1000; ++i) {
        void* p = pmiAllocMem(i % 2 ? 3 : 0x10000);
        ASSERT_NE(p, nullptr) << i;
        ASSERT_EQ(pmiGetPhysicalAddress(p), phys) << i;
        ASSERT_EQ(pmiFreeMem(p), 1);
    }
    void* small = pmiAllocMem(16);
    void* big = pmiAllocMem(0x20000);
    ASSERT_NE(small, nullptr);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(pmiGetPhysicalAddress(small), phys);
    EXPECT_NE(pmiGetPhysicalAddress(big), phys);
    pmiFreeMem(small);
    pmiFreeMem(big);
}

// Configuration access: a double word is one request, so one 32-bit data
// cycle; a write reports the request's success; a devnode the Configuration
// Manager does not know reads 0 and writes fail.
TEST_F(WinClient, ConfigurationDoubleWordIsOneAccess) {
    ASSERT_TRUE(vxdOpen());
    ASSERT_GT(pciRegisterDevs(), 0u);
    pci_site s = pciGetSite(0);
    sim::Machine& m = sim::machine();
    m.trace_on(true);
    m.clear_trace();
    uint32_t id = pciReadConfigDword(s, 0);
    m.trace_on(false);
    int data_cycles = 0;
    for (const auto& c : m.trace())
        if (c.space == sim::Space::Io && c.addr >= 0xCFC && c.addr < 0xD00) {
            ++data_cycles;
            EXPECT_EQ(c.width, 4);
        }
    EXPECT_EQ(data_cycles, 1);
    EXPECT_EQ(id & 0xFFFF, pciReadConfigWord(s, 0));
    EXPECT_EQ(uint8_t(id >> 16), pciReadConfigByte(s, 2));

    EXPECT_EQ(pciWriteConfigByte(s, 0x3C, 0x0b), 1);
    EXPECT_EQ(pciReadConfigByte(s, 0x3C), 0x0b);

    pci_site nowhere{};
    nowhere.devnode = 0x0badf00d;
    EXPECT_EQ(pciReadConfigDword(nowhere, 0), 0u);
    EXPECT_EQ(pciWriteConfigDword(nowhere, 0x3C, 1), 0);
}

TEST_F(WinClient, PresenceAlwaysAndFindNever) {
    pcibios_id id{7, 7, 7};
    EXPECT_EQ(pciBiosPresent(&id), 1);
    EXPECT_EQ(id.mechanism, 0u);
    EXPECT_EQ(id.version, 0u);
    EXPECT_EQ(id.lastbus, 0u);
    EXPECT_EQ(pciBiosPresent(nullptr), 1);
    pci_site s{5, 6, 7};
    EXPECT_EQ(pciFindDevice(&s, 0x9050, 0x10b5, 0), 0);
    EXPECT_EQ(s.bus, 5u);
    EXPECT_EQ(s.dev, 6u);
    EXPECT_EQ(s.devnode, 7u);
}

// Without the module every request fails as if the driver never looked at
// the record: code 0001.
TEST_F(WinClient, DriverMissingFailsWithCode0001) {
    set_driver_dir_empty();
    EXPECT_EQ(vxdOpen(), 0);
    start_capture();
    EXPECT_TRUE(is_null(pmiMapPhysToProtPtr(0x1000, 4)));
    EXPECT_EQ(vxdGetPhysicalAddress(0x1234), 0xFFFFFFFFu);
    EXPECT_EQ(stop_capture(),
              "vxdMapPhysToProtPtr(): error: 0001 mapping phys: 00001000\n"
              "vxdGetPhysicalAddress(): error: 0001: Call kernal mode programmer! "
              "(ZelkorERR_UNKNOWN) translating lin: 00001234\n");
    pci_site s{0, 0, 0x1000};
    EXPECT_EQ(pciReadConfigWord(s, 0), 0);
    EXPECT_EQ(pciWriteConfigWord(s, 4, 1), 0);
    // Ports do not need the driver.
    EXPECT_EQ(inp(0x80), 0xFF);
}

// Driver-side failures come back in the record's status: a failed unlock or
// page free leaves the window in use with 0005, a failed page-table copy
// gives 0006.  A failed map leaves the record free and nothing reserved.
TEST_F(WinClient, VmmFailuresArePrintedWithTheirText) {
    ASSERT_TRUE(vxdOpen());
    far_ptr w = pmiMapPhysToProtPtr(0x500000, 4);
    ASSERT_FALSE(is_null(w));

    ASSERT_TRUE(vmm::fail_service_named("_LinPageUnLock", -1));
    start_capture();
    EXPECT_EQ(pmiFreeDesc(w), 0);
    char expect[200];
    std::snprintf(expect, sizeof expect,
                  "vxdFreeDesc(): error: 0005: Error freeing physical memory "
                  "(ZelkorERR_UNMAPERR) unmapping lin: %8.8x\n",
                  unsigned(w.off));
    EXPECT_EQ(stop_capture(), expect);
    vmm::fail_service_named("_LinPageUnLock", 0);
    EXPECT_EQ(pmiFreeDesc(w), 1);  // still in use, so it can be released now

    ASSERT_TRUE(vmm::fail_service_named("_CopyPageTable", -1));
    start_capture();
    EXPECT_EQ(pmiGetPhysicalAddress(far_ptr{0, 0x12345}), 0xFFFFFFFFu);
    EXPECT_EQ(stop_capture(),
              "vxdGetPhysicalAddress(): error: 0006: Error reading page table "
              "(ZelkorERR_PAGETABLE) translating lin: 00012345\n");
    vmm::fail_service_named("_CopyPageTable", 0);

    const int reserved = int(vmm::usage().reservations);
    for (const char* service : {"_PageReserve", "_PageCommitPhys", "_LinPageLock"}) {
        SCOPED_TRACE(service);
        ASSERT_TRUE(vmm::fail_service_named(service, -1));
        start_capture();
        EXPECT_TRUE(is_null(pmiMapPhysToProtPtr(0x600000, 0x2000)));
        EXPECT_NE(stop_capture().find("vxdMapPhysToProtPtr(): error: "), std::string::npos);
        vmm::fail_service_named(service, 0);
        EXPECT_EQ(int(vmm::usage().reservations), reserved);
        for (int i = 0; i < VXD_MAP_RECORDS; ++i) EXPECT_EQ(vxd_map_records()[i].inuse, 0u);
    }
}

}  // namespace
