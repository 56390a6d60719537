// Windows inside a memory BAR go through the function's resourceN file,
// registered function or not (a BAR without its file goes to /dev/mem); a
// window across a BAR's end is served whole by /dev/mem or refused with a
// line, never half mapped.
#include <gtest/gtest.h>

#include <filesystem>

#include "hw/hw.h"
#include "lx/lx.h"
#include "tests/lx/fake_tree.h"

namespace {

class resource_test : public lx_test {
protected:
    void SetUp() override {
        lx_test::SetUp();
        fn0 = add_function(0, 0, 5, 0, 0x1af4, 0x1110);
        set_bars(fn0, {{0, 0xfebf1000, 0x100}, {2, 0xfe800000, 0x100000}});
        // Function 1 is never registered; its BAR ends where BAR2 of
        // function 0 begins.
        fn1 = add_function(0, 0, 5, 1, 0x1af4, 0x1111);
        set_bars(fn1, {{1, 0xfe7f0000, 0x10000}});
        // A BAR smaller than a page, in its second half: offset 0 of its
        // file is the page that holds the BAR's first byte.
        fn2 = add_function(0, 0, 6, 0, 0x1af4, 0x1112);
        set_bars(fn2, {{0, 0xfebf3800, 0x100}});
        write_file(resource(fn2, 0), std::vector<uint8_t>(0x900, 0));
    }
    std::string fn0, fn1, fn2;
    std::string resource(const std::string& cfg, int index) {
        return function_dir(cfg) + "/resource" + std::to_string(index);
    }
};

// No /dev/mem at all: every width lands in the BAR's file at the window's
// offset, the last bytes of a BAR included, and nothing is said.
TEST_F(resource_test, BarWindowsLandInTheResourceFile) {
    struct {
        uint32_t phys;
        int width;
        uint32_t value;
        int fn, index;
        uint32_t offset;
    } cases[] = {
        {0xfe800000, 1, 0x5a, 0, 2, 0},
        {0xfe8ffffc, 4, 0x11223344, 0, 2, 0xffffc},
        {0xfe834562, 2, 0xbeef, 0, 2, 0x34562},
        {0xfebf10fe, 2, 0xcafe, 0, 0, 0xfe},
        {0xfe7f0010, 4, 0xa1b2c3d4, 1, 1, 0x10},
        {0xfebf3804, 4, 0x55667788, 2, 0, 0x804},
        {0xfebf38ff, 1, 0x99, 2, 0, 0x8ff},
    };
    captured_stdout_begin();
    for (const auto& c : cases) {
        far_ptr w = pmiMapPhysToProtPtr(c.phys, uint32_t(c.width));
        ASSERT_FALSE(is_null(w)) << std::hex << c.phys;
        switch (c.width) {
        case 1: pmiWrite8(w, uint8_t(c.value)); break;
        case 2: pmiWrite16(w, uint16_t(c.value)); break;
        case 4: pmiWrite32(w, c.value); break;
        }
        uint32_t back = c.width == 1 ? pmiRead8(w) : c.width == 2 ? pmiRead16(w) : pmiRead32(w);
        pmiFreeDesc(w);
        EXPECT_EQ(back, c.value) << std::hex << c.phys;
        std::vector<uint8_t> want;
        for (int k = 0; k < c.width; ++k) want.push_back(uint8_t(c.value >> (8 * k)));
        const std::string& fn = c.fn == 0 ? fn0 : c.fn == 1 ? fn1 : fn2;
        EXPECT_EQ(read_file(resource(fn, c.index), c.offset, size_t(c.width)), want)
            << std::hex << c.phys;
    }
    EXPECT_EQ(captured_stdout_end(), "");
}

// Across BAR2's start (into function 1's BAR) or past BAR0's end: without
// /dev/mem refused with the BAR named; with it served whole from /dev/mem.
TEST_F(resource_test, WindowAcrossABarEndIsServedWholeOrRefused) {
    captured_stdout_begin();
    EXPECT_TRUE(is_null(pmiMapPhysToProtPtr(0xfe7ffffe, 4)));
    std::string out = captured_stdout_end();
    EXPECT_EQ(out, "kavrinlx: " + devmem() +
                       ": window at 0xfe7ffffe: No such file or directory (the window crosses an end of BAR1 "
                       "of 0000:00:05.1 (0xfe7f0000-0xfe7fffff); no such device: a kernel without "
                       "CONFIG_DEVMEM?)\n");

    make_devmem(size_t(0xfebf2000));  // sparse: covers both
    lx_devmem_reset();
    for (uint32_t phys : {0xfe7ffffeu, 0xfebf10feu}) {
        far_ptr w = pmiMapPhysToProtPtr(phys, 4);
        ASSERT_FALSE(is_null(w));
        pmiWrite32(w, 0x04030201);
        pmiFreeDesc(w);
        EXPECT_EQ(read_file(devmem(), phys, 4), (std::vector<uint8_t>{1, 2, 3, 4}));
    }
    EXPECT_EQ(read_file(resource(fn1, 1), 0xfffe, 2), (std::vector<uint8_t>{0, 0}));
    EXPECT_EQ(read_file(resource(fn0, 2), 0, 2), (std::vector<uint8_t>{0, 0}));
    EXPECT_EQ(read_file(resource(fn0, 0), 0xfe, 2), (std::vector<uint8_t>{0, 0}));
}

// A BAR without its resourceN file (an older kernel, or a sysfs tree that
// leaves the files out) goes to /dev/mem, silently; the other BARs keep
// their files.
TEST_F(resource_test, BarWithoutItsFileGoesToDevMem) {
    std::filesystem::remove(resource(fn0, 2));
    make_devmem(size_t(0xfebf2000));
    captured_stdout_begin();
    for (uint32_t phys : {0xfe834560u, 0xfebf1010u}) {
        far_ptr w = pmiMapPhysToProtPtr(phys, 4);
        ASSERT_FALSE(is_null(w)) << std::hex << phys;
        pmiWrite32(w, 0x04030201);
        EXPECT_EQ(pmiRead32(w), 0x04030201u);
        pmiFreeDesc(w);
    }
    EXPECT_EQ(captured_stdout_end(), "");
    EXPECT_EQ(read_file(devmem(), 0xfe834560, 4), (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(read_file(devmem(), 0xfebf1010, 4), (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(read_file(resource(fn0, 0), 0x10, 4), (std::vector<uint8_t>{1, 2, 3, 4}));
}

// A BAR the kernel could not place is listed from 0 up: low memory stays
// /dev/mem's, and nothing names that BAR.
TEST_F(resource_test, UnplacedBarClaimsNothing) {
    std::string fn = add_function(0, 0, 7, 0, 0x1af4, 0x1113);
    set_bars(fn, {{0, 0, 0x4000, 0x20040200}});
    make_devmem(0x2000);
    write_file(devmem(), {0x5a}, 0x1000);
    captured_stdout_begin();
    far_ptr w = pmiMapPhysToProtPtr(0x1000, 1);
    ASSERT_FALSE(is_null(w));
    EXPECT_EQ(pmiRead8(w), 0x5a);
    pmiFreeDesc(w);
    char note[200];
    EXPECT_STREQ(lx_bar_note(0x3ffe, 4, note, sizeof note), "");
    EXPECT_EQ(captured_stdout_end(), "");
}

// A refusal's reason says what the window has to do with the BARs.
TEST_F(resource_test, NoteNamesTheBarAndItsDriver) {
    std::filesystem::create_directories(sysfs() + "/bus/pci/drivers/vdrv");
    std::filesystem::create_directory_symlink("../../../bus/pci/drivers/vdrv", function_dir(fn1) + "/driver");
    struct {
        uint32_t phys, len;
        const char* want;
    } cases[] = {
        {0xfe800010, 4, ""},
        {0x1000, 4, ""},
        {0xfebf10ff, 2, "the window crosses an end of BAR0 of 0000:00:05.0 (0xfebf1000-0xfebf10ff)"},
        {0xfe7f0000, 0x10000, "inside BAR1 of 0000:00:05.1, which driver vdrv holds"},
    };
    for (const auto& c : cases) {
        char buf[200];
        EXPECT_STREQ(lx_bar_note(c.phys, c.len, buf, sizeof buf), c.want) << std::hex << c.phys;
    }
}

}  // namespace
