// The VFIO route over a fake VFIO: which functions take it, and what goes
// through it — configuration space, BAR windows, I/O BARs and the host
// memory's mapping into the boards' IOMMU domain.
#include <gtest/gtest.h>
#include <linux/vfio.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "hw/hw.h"
#include "lx/lx.h"
#include "lx/vfio.h"
#include "tests/lx/fake_vfio.h"

namespace {

constexpr uint32_t RW = VFIO_REGION_INFO_FLAG_READ | VFIO_REGION_INFO_FLAG_WRITE;
constexpr uint32_t RWM = RW | VFIO_REGION_INFO_FLAG_MMAP;
constexpr uint64_t CONFIG_AT = VFIO_PCI_CONFIG_REGION_INDEX * FAKE_REGION_STRIDE;

pci_site site(unsigned dev) {
    pci_site s{};
    s.dev = build_uint(dev << 3);
    return s;
}

// A configuration header with vendor and device and the given BAR values,
// memory decoding on, as the kernel leaves a board it has enabled.
std::vector<uint8_t> header(uint16_t vendor, uint16_t device, std::vector<uint32_t> bars = {}) {
    std::vector<uint8_t> c(256, 0);
    c[0] = uint8_t(vendor), c[1] = uint8_t(vendor >> 8), c[2] = uint8_t(device), c[3] = uint8_t(device >> 8);
    c[4] = 0x02;
    for (size_t i = 0; i < bars.size(); ++i)
        for (int k = 0; k < 4; ++k) c[0x10 + 4 * i + size_t(k)] = uint8_t(bars[i] >> (8 * k));
    return c;
}

size_t lines(const std::string& s) { return size_t(std::count(s.begin(), s.end(), '\n')); }

class vfio_route_test : public vfio_test {
protected:
    // Start-up as the bridge tools do it; what it printed.
    std::string start() {
        captured_stdout_begin();
        EXPECT_EQ(pciBiosPresent(nullptr), 1);
        pciRegisterDevs();
        return captured_stdout_end();
    }
};

// A function takes the route only when it is bound to vfio-pci and its
// group can be had; each one that cannot costs one line and is reached
// through sysfs instead.  The VFIO configuration region says device 0xbeef,
// the sysfs file the device id below.
TEST_F(vfio_route_test, WhichFunctionsAreReachedThroughVfio) {
    add_bound_function(4, 0, "vfio-pci", 1, 0x1234, 0x0004, header(0x1234, 0xbeef));
    make_group_file("1");
    add_bound_function(5, 0, "e1000e", 2, 0x1234, 0x0005);
    add_bound_function(6, 0, "vfio-pci", 3, 0x1234, 0x0006, header(0x1234, 0xbeef));
    make_group_file("3");
    fake_vfio::refuse_open.push_back(vfio_dir() + "/3");
    add_bound_function(7, 0, "vfio-pci", 4, 0x1234, 0x0007, header(0x1234, 0xbeef));
    add_bound_function(7, 1, "snd_hda_intel", 4, 0x1234, 0x0071);
    make_group_file("4");
    fake_vfio::not_viable.push_back(4);
    add_bound_function(8, 0, "vfio-pci", 5, 0x1234, 0x0008, header(0x1234, 0xbeef));
    make_group_file("noiommu-5");
    add_bound_function(9, 0, "vfio-pci", 6, 0x1234, 0x0009, header(0x1234, 0xbeef));
    add_bound_function(9, 1, "vfio-pci", 6, 0x1234, 0x0091);
    make_group_file("6");

    std::string out = start();
    EXPECT_EQ(lines(out), 3u) << out;
    for (const std::string& want :
         {"kavrinlx: VFIO: 0000:00:06.0: group 3: " + vfio_dir() +
              "/3: Permission denied (the user needs read and write access to the group's file); it goes by the "
              "other routes\n",
          std::string("kavrinlx: VFIO: 0000:00:07.0: group 4: it also holds 0000:00:07.1 (bound to "
                      "snd_hda_intel), not bound to vfio-pci; it goes by the other routes\n"),
          "kavrinlx: VFIO: 0000:00:08.0: group 5: " + vfio_dir() + "/5: no such file; the group is " + vfio_dir() +
              "/noiommu-5, used only with KAVRIN_VFIO_NOIOMMU=1; it goes by the other routes\n"})
        EXPECT_NE(out.find(want), std::string::npos) << out;

    struct {
        unsigned dev;
        uint16_t id;
    } want[] = {{4, 0xbeef}, {5, 0x0005}, {6, 0x0006}, {7, 0x0007}, {8, 0x0008}, {9, 0xbeef}};
    for (const auto& w : want) EXPECT_EQ(pciReadConfigWord(site(w.dev), 2), w.id) << "device " << w.dev;
    // Selecting a taken function says nothing of its translating group,
    // since hbuf is mapped into its domain; one left to the other routes
    // gets the line.
    captured_stdout_begin();
    pciDeviceSelected(site(4));
    EXPECT_EQ(captured_stdout_end(), "");
    captured_stdout_begin();
    pciDeviceSelected(site(6));
    std::string selected = captured_stdout_end();
    EXPECT_NE(selected.find("0000:00:06.0: IOMMU group 3 translates the device's requests (type DMA)"),
              std::string::npos)
        << selected;
    // Both usable groups share the one container; the IOMMU is set once.
    EXPECT_EQ(fake_vfio::entries("set_container"),
              (std::vector<std::string>{"set_container 1", "set_container 6"}));
    EXPECT_EQ(fake_vfio::entries("set_iommu"), (std::vector<std::string>{"set_iommu 3"}));
    // A second registry run takes nothing twice and says nothing again.
    fake_vfio::log.clear();
    captured_stdout_begin();
    pciRegisterDevs();
    EXPECT_EQ(captured_stdout_end().find("0000:00:04.0"), std::string::npos);
    EXPECT_TRUE(fake_vfio::entries("set_container").empty());
}

// Configuration space through the region: any offset and width is one
// pread or pwrite at that offset; nothing beyond the region is touched.
TEST_F(vfio_route_test, ConfigAccessIsOneFileAccessAtAnyOffset) {
    std::vector<uint8_t> cfg = header(0x1234, 0x11e8);
    cfg[0x41] = 0x11, cfg[0x42] = 0x22, cfg[0x43] = 0x33, cfg[0x44] = 0x44, cfg[0x45] = 0x55;
    std::string name = add_bound_function(4, 0, "vfio-pci", 1, 0x1234, 0x11e8, cfg);
    make_group_file("1");
    start();
    fake_vfio::log.clear();
    pci_site s = site(4);
    EXPECT_EQ(pciReadConfigDword(s, 0x42), 0x55443322u);
    EXPECT_EQ(pciReadConfigWord(s, 0x41), 0x2211);
    EXPECT_EQ(pciWriteConfigByte(s, 0x0f, 0x5a), 1);
    EXPECT_EQ(pciWriteConfigDword(s, 0x46, 0xa1b2c3d4), 1);
    EXPECT_EQ(pciReadConfigDword(s, 0xfe), 0xFFFFFFFFu);
    EXPECT_EQ(pciWriteConfigWord(s, 0xff, 0), 0);
    auto at = [](unsigned off) {
        char b[32];
        std::snprintf(b, sizeof b, "%llx", static_cast<unsigned long long>(CONFIG_AT + off));
        return std::string(b);
    };
    EXPECT_EQ(fake_vfio::log, (std::vector<std::string>{"pread " + at(0x42) + " 4", "pread " + at(0x41) + " 2",
                                                        "pwrite " + at(0x0f) + " 1", "pwrite " + at(0x46) + " 4"}));
    EXPECT_EQ(read_file(device_file(name), CONFIG_AT + 0x0f, 1), (std::vector<uint8_t>{0x5a}));
    EXPECT_EQ(read_file(device_file(name), CONFIG_AT + 0x46, 4), (std::vector<uint8_t>{0xd4, 0xc3, 0xb2, 0xa1}));
}

// BAR windows at the addresses configuration space shows: mapped where the
// region (or its sparse area) allows it, else one pread or pwrite of the
// width per access; an unaligned access through the file and a window past
// a BAR's end are refused with a line.  I/O BARs need no port grant.
TEST_F(vfio_route_test, BarWindowsAndIoBars) {
    // BAR0 mappable, BAR1 not, BAR2/3 64-bit with one mappable area, BAR4 I/O.
    std::vector<uint8_t> cfg = header(0x1234, 0x11e8, {0xfe900000, 0xfe910000, 0xfe920004, 0, 0xc001});
    std::string name = add_bound_function(
        4, 0, "vfio-pci", 1, 0x1234, 0x11e8, cfg,
        {{RWM, 0x1000, {}}, {RW, 0x1000, {}}, {RWM, 0x4000, {{0x1000, 0x1000}}}, {0, 0, {}}, {RW, 0x20, {}}});
    make_group_file("1");
    const std::string file = device_file(name);
    write_file(file, {0x10, 0x20, 0x30, 0x40}, 0 * FAKE_REGION_STRIDE + 0x10);
    write_file(file, {0x01, 0x02, 0x03, 0x04}, 1 * FAKE_REGION_STRIDE + 0x08);
    write_file(file, {0x0a, 0x0b}, 2 * FAKE_REGION_STRIDE + 0x1008);
    write_file(file, {0xcd, 0xab}, 4 * FAKE_REGION_STRIDE + 0x04);
    start();
    fake_vfio::log.clear();

    // Mapped: no file access at all.
    far_ptr w = pmiMapPhysToProtPtr(0xfe900010, 8);
    ASSERT_FALSE(is_null(w));
    EXPECT_EQ(pmiRead32(w), 0x40302010u);
    pmiWrite16(w + 4, 0xbeef);
    pmiFreeDesc(w);
    EXPECT_EQ(read_file(file, 0x14, 2), (std::vector<uint8_t>{0xef, 0xbe}));
    w = pmiMapPhysToProtPtr(0xfe921008, 2);
    ASSERT_FALSE(is_null(w));
    EXPECT_EQ(pmiRead16(w), 0x0b0a);
    pmiFreeDesc(w);
    EXPECT_TRUE(fake_vfio::log.empty());

    // Through the file, one access each; outside the sparse area too.
    w = pmiMapPhysToProtPtr(0xfe910008, 8);
    ASSERT_FALSE(is_null(w));
    EXPECT_EQ(pmiGetPhysicalAddress(w + 2), 0xfe91000au);
    EXPECT_EQ(pmiRead32(w), 0x04030201u);
    EXPECT_EQ(pmiRead16(w + 2), 0x0403);
    pmiWrite8(w + 5, 0x77);
    captured_stdout_begin();
    EXPECT_EQ(pmiRead32(w + 2), 0xFFFFFFFFu);
    std::string unaligned = captured_stdout_end();
    pmiFreeDesc(w);
    w = pmiMapPhysToProtPtr(0xfe920010, 4);
    ASSERT_FALSE(is_null(w));
    pmiRead32(w);
    pmiFreeDesc(w);
    EXPECT_EQ(fake_vfio::log, (std::vector<std::string>{"pread 100008 4", "pread 10000a 2", "pwrite 10000d 1",
                                                        "pread 200010 4"}));
    EXPECT_EQ(read_file(file, FAKE_REGION_STRIDE + 0x0d, 1), (std::vector<uint8_t>{0x77}));
    EXPECT_NE(unaligned.find("not a multiple of the width"), std::string::npos) << unaligned;
    EXPECT_EQ(lines(unaligned), 1u);

    captured_stdout_begin();
    EXPECT_TRUE(is_null(pmiMapPhysToProtPtr(0xfe910ffe, 4)));
    std::string past = captured_stdout_end();
    EXPECT_NE(past.find("runs past the end of BAR 1 of " + name), std::string::npos) << past;

    fake_vfio::log.clear();
    EXPECT_EQ(inpw(0xc004), 0xabcd);
    outpl(0xc01c, 0x12345678);
    captured_stdout_begin();
    EXPECT_EQ(inpl(0xc01e), 0xFFFFFFFFu);
    captured_stdout_end();
    EXPECT_EQ(fake_vfio::log, (std::vector<std::string>{"pread 400004 2", "pwrite 40001c 4"}));
    EXPECT_TRUE(fake_ports::grants.empty());
    EXPECT_TRUE(fake_ports::cycles.empty());
    // A port outside the BAR is the ordinary route's.
    inp(0xc020);
    EXPECT_EQ(fake_ports::cycles.size(), 1u);

    // A BAR written through configuration space is named at its new address.
    EXPECT_EQ(pciWriteConfigDword(site(4), 0x14, 0xfe980000), 1);
    captured_stdout_begin();
    EXPECT_TRUE(is_null(pmiMapPhysToProtPtr(0xfe910008, 4)));
    captured_stdout_end();
    w = pmiMapPhysToProtPtr(0xfe980008, 4);
    EXPECT_EQ(pmiRead32(w), 0x04030201u);
    pmiFreeDesc(w);
}

// VFIO keeps the MSI-X table for itself: a window reached through the
// device file that holds part of it says so (its reads give all ones); a
// BAR the kernel lets the program map whole shows the table as it is.
TEST_F(vfio_route_test, MsixTableThroughTheFileIsNamed) {
    // A capability list at 0x40: MSI-X, 4 entries, table at 0x800 of BAR0.
    std::vector<uint8_t> cfg = header(0x1234, 0x11e8, {0xfe900000});
    cfg[0x06] = 0x10;
    cfg[0x34] = 0x40;
    cfg[0x40] = 0x11, cfg[0x42] = 3;
    cfg[0x44] = 0x00, cfg[0x45] = 0x08;
    add_bound_function(4, 0, "vfio-pci", 1, 0x1234, 0x11e8, cfg, {{RW, 0x1000, {}}});
    make_group_file("1");
    cfg[0x10] = 0x00, cfg[0x12] = 0x80;  // BAR0 at 0xfe800000, mapped whole
    add_bound_function(5, 0, "vfio-pci", 2, 0x1234, 0x11e8, cfg, {{RWM, 0x1000, {}}});
    make_group_file("2");
    start();
    const std::string line = "kavrinlx: window at 0xfe9007fe: it holds the MSI-X table of BAR 0 of 0000:00:04.0, "
                             "which VFIO keeps for itself: there reads give all ones and writes are dropped\n";
    struct {
        uint32_t phys, len;
        bool named;
    } cases[] = {
        {0xfe9007fe, 4, true},  {0xfe90083c, 4, true},  {0xfe900000, 0x1000, true},
        {0xfe9007fc, 4, false}, {0xfe900840, 4, false}, {0xfe800800, 0x40, false},
    };
    for (const auto& c : cases) {
        captured_stdout_begin();
        far_ptr w = pmiMapPhysToProtPtr(c.phys, c.len);
        std::string out = captured_stdout_end();
        ASSERT_FALSE(is_null(w)) << std::hex << c.phys;
        pmiFreeDesc(w);
        EXPECT_EQ(out.find("MSI-X table") != std::string::npos, c.named) << std::hex << c.phys << out;
        if (c.phys == 0xfe9007fe) {
            EXPECT_EQ(out, line);
        }
        lx_refusals_reset();
    }
}

// While memory decoding is off VFIO blocks the BARs (a mapped access would
// end the program with SIGBUS): a window there is refused with a line until
// the Command register turns it on again, whatever the width of the write.
TEST_F(vfio_route_test, MemoryDecodingOffRefusesTheBars) {
    std::vector<uint8_t> cfg = header(0x1234, 0x11e8, {0xfe900000});
    cfg[4] = 0;
    add_bound_function(4, 0, "vfio-pci", 1, 0x1234, 0x11e8, cfg, {{RWM, 0x1000, {}}});
    make_group_file("1");
    start();
    struct {
        const char* step;
        uint16_t reg;
        int width;
        uint32_t value;  // 0: no write, the state of the start-up
        bool reached;
    } steps[] = {
        {"off at the start-up", 0, 0, 0, false}, {"word on", 4, 2, 0x0006, true},
        {"byte off", 4, 1, 0x04, false},         {"dword on", 4, 4, 0x00100002, true},
        {"byte at 5", 5, 1, 0x01, true},         {"word at 3 off", 3, 2, 0x0400, false},
    };
    for (const auto& c : steps) {
        SCOPED_TRACE(c.step);
        switch (c.width) {
        case 1: EXPECT_EQ(pciWriteConfigByte(site(4), c.reg, uint8_t(c.value)), 1); break;
        case 2: EXPECT_EQ(pciWriteConfigWord(site(4), c.reg, uint16_t(c.value)), 1); break;
        case 4: EXPECT_EQ(pciWriteConfigDword(site(4), c.reg, c.value), 1); break;
        }
        captured_stdout_begin();
        far_ptr w = pmiMapPhysToProtPtr(0xfe900010, 4);
        std::string out = captured_stdout_end();
        EXPECT_EQ(!is_null(w), c.reached);
        pmiFreeDesc(w);
        EXPECT_EQ(out, c.reached ? ""
                                 : "kavrinlx: window at 0xfe900010: memory decoding of 0000:00:04.0 is off (bit 1 "
                                   "of the Command register at 0x04), and VFIO blocks its BARs until it is on\n");
        lx_refusals_reset();
    }
}

// The host buffer and the search list are mapped into the domain at bus
// addresses from 16 MiB up that the IOMMU accepts, and those are their
// physical addresses; windows there are the program's own memory.
TEST_F(vfio_route_test, HostMemoryIsMappedIntoTheDomain) {
    add_bound_function(4, 0, "vfio-pci", 1, 0x1234, 0x11e8, header(0x1234, 0x11e8));
    make_group_file("1");
    add_bound_function(6, 0, "vfio-pci", 2, 0x1234, 0x11e9, header(0x1234, 0x11e9));
    make_group_file("2");
    fake_vfio::iova_ranges = {{0, 0xffffff}, {0x1100000, 0x7fffffff}};
    std::string out = start();
    EXPECT_EQ(out, "");
    captured_stdout_begin();
    auto* hbuf = static_cast<uint8_t*>(pmiAllocMem(0x10000));
    auto* list = static_cast<uint8_t*>(pmiAllocMem(0x80));
    out = captured_stdout_end();
    ASSERT_NE(hbuf, nullptr);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(out, "");  // no page map asked, nothing locked
    EXPECT_EQ(pmiGetPhysicalAddress(hbuf), 0x01200000u);
    EXPECT_EQ(pmiGetPhysicalAddress(hbuf + 0xffff), 0x0120ffffu);
    EXPECT_EQ(pmiGetPhysicalAddress(list), 0x01210000u);
    EXPECT_EQ(fake_vfio::entries("map"), (std::vector<std::string>{"map 1200000 10000", "map 1210000 1000"}));
    hbuf[0x20] = 0x5a;
    far_ptr w = pmiMapPhysToProtPtr(0x01200020, 1);
    ASSERT_FALSE(is_null(w));
    EXPECT_EQ(pmiRead8(w), 0x5a);
    pmiFreeDesc(w);
    EXPECT_EQ(pmiFreeMem(list), 1);
    EXPECT_EQ(fake_vfio::entries("unmap"), (std::vector<std::string>{"unmap 1210000 1000"}));
    EXPECT_EQ(pmiFreeMem(hbuf), 1);

    // The kernel counts pinned pages against the locked-memory limit.
    fake_vfio::refuse_map = true;
    captured_stdout_begin();
    void* refused = pmiAllocMem(0x10000);
    out = captured_stdout_end();
    EXPECT_EQ(pmiGetPhysicalAddress(refused), NO_PHYS);
    EXPECT_EQ(out,
              "kavrinlx: host buffer: VFIO DMA mapping: Cannot allocate memory (over the locked-memory limit "
              "(ulimit -l))\n");
    pmiFreeMem(refused);
}

// A board first taken by a regdevs after the host buffer was given out:
// a buffer with a physical address joins the domain at that address, which
// hbuf already shows; one without says in one line that boards cannot reach
// it.
TEST_F(vfio_route_test, HostBufferMadeBeforeTheFirstVfioBoard) {
    constexpr uint64_t PRESENT = uint64_t(1) << 63;
    struct {
        uint64_t frame;  // of the buffer's first page; 0: not present
        uint32_t phys;
        const char* line;
        std::vector<std::string> maps;
    } cases[] = {
        {0x12340, 0x12340000, "", {"map 12340000 10000"}},
        {0, NO_PHYS,
         "kavrinlx: host buffer: it was set up before a board was reached through VFIO and has no address in "
         "the boards' IOMMU domain: their DMA cannot reach it; start kavrinlx again\n",
         {}},
    };
    unsigned dev = 4;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.phys);
        lx_reset_for_test();
        fake_vfio::log.clear();
        // The arena outlives the reset: the buffer's pages are known first.
        captured_stdout_begin();
        void* first = pmiAllocMem(0x10000);
        captured_stdout_end();
        ASSERT_NE(first, nullptr);
        pmiFreeMem(first);
        const uint64_t vpage = reinterpret_cast<uintptr_t>(first) / 4096;
        for (uint64_t i = 0; i < 16; ++i) set_pagemap_entry(vpage + i, c.frame ? PRESENT | (c.frame + i) : 0);

        // No group file at the start-up: the board goes by the other routes.
        const std::string fn = add_bound_function(dev, 0, "vfio-pci", dev, 0x1234, 0x11e8, header(0x1234, 0x11e8));
        EXPECT_NE(start().find("No such file or directory"), std::string::npos);
        captured_stdout_begin();
        void* hbuf = pmiAllocMem(0x10000);
        captured_stdout_end();
        ASSERT_EQ(hbuf, first);
        EXPECT_EQ(pmiGetPhysicalAddress(hbuf), c.phys);

        make_group_file(std::to_string(dev));
        captured_stdout_begin();
        pciRegisterDevs();
        EXPECT_EQ(captured_stdout_end(), c.line);
        EXPECT_TRUE(lx_vfio_reaches(site(dev)));
        EXPECT_EQ(fake_vfio::entries("map"), c.maps);
        EXPECT_EQ(pmiGetPhysicalAddress(hbuf), c.phys);
        pmiFreeMem(hbuf);
        EXPECT_EQ(fake_vfio::entries("unmap").size(), c.maps.size());
        // Unbound, so that the next case starts without a VFIO board.
        std::remove((sysfs() + "/bus/pci/devices/" + fn + "/driver").c_str());
        ++dev;
    }
}

// No room below 4 GiB from the floor up: no address, one line.
TEST_F(vfio_route_test, NoRoomInTheDomain) {
    add_bound_function(4, 0, "vfio-pci", 1, 0x1234, 0x11e8, header(0x1234, 0x11e8));
    make_group_file("1");
    fake_vfio::iova_ranges = {{0, 0xffffff}, {0x1000000, 0x10fffff}, {0x100000000ull, 0xffffffffffull}};
    start();
    captured_stdout_begin();
    void* hbuf = pmiAllocMem(0x10000);
    std::string out = captured_stdout_end();
    EXPECT_EQ(pmiGetPhysicalAddress(hbuf), NO_PHYS);
    EXPECT_NE(out.find("no room for it below 4 GiB"), std::string::npos) << out;
    EXPECT_TRUE(fake_vfio::entries("map").empty());
    pmiFreeMem(hbuf);
}

// The no-IOMMU mode only when the setting asks for it, with its line; it
// maps nothing, since there is no domain.
TEST_F(vfio_route_test, NoIommuModeOnlyWhenAsked) {
    struct {
        bool offered;
        const char* line;
        bool attached;
    } cases[] = {
        {true, "kavrinlx: VFIO no-IOMMU mode: no IOMMU confines the boards' DMA; DMA is unprotected\n", true},
        {false, "the kernel offers no no-IOMMU mode", false},
    };
    unsigned dev = 4;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        lx_reset_for_test();
        fake_vfio::log.clear();
        setenv("KAVRIN_VFIO_NOIOMMU", "1", 1);
        fake_vfio::offer_noiommu = c.offered;
        add_bound_function(dev, 0, "vfio-pci", dev, 0x1234, 0x11e8, header(0x1234, 0xbeef));
        make_group_file("noiommu-" + std::to_string(dev));
        std::string out = start();
        EXPECT_NE(out.find(c.line), std::string::npos) << out;
        EXPECT_EQ(lines(out), 1u) << out;
        EXPECT_EQ(pciReadConfigWord(site(dev), 2), c.attached ? 0xbeef : 0x11e8);
        ++dev;
        EXPECT_EQ(fake_vfio::entries("set_iommu"),
                  c.attached ? std::vector<std::string>{"set_iommu 8"} : std::vector<std::string>{});
        EXPECT_FALSE(lx_vfio_dma_domain());
    }
}

}  // namespace
