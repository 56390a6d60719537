// Windows onto physical memory over a file standing in for /dev/mem.
#include <gtest/gtest.h>

#include "hw/hw.h"
#include "lx/lx.h"
#include "tests/lx/fake_tree.h"

namespace {

class windows_test : public lx_test {
protected:
    void SetUp() override {
        lx_test::SetUp();
        make_devmem(0x20000);
    }
};

// Each width lands at its offset, little-endian, and touches no neighbour;
// unaligned and page-crossing positions included.
TEST_F(windows_test, WritesLandAtTheirOffsetWithTheirWidth) {
    struct {
        uint32_t phys;
        int width;
        uint32_t value;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {0x100, 1, 0xA5, {0xA5}},
        {0x201, 2, 0xBEEF, {0xEF, 0xBE}},
        {0x0FFE, 4, 0x11223344, {0x44, 0x33, 0x22, 0x11}},  // crosses a page
        {0x1FFF1, 4, 0xCAFEF00D, {0x0D, 0xF0, 0xFE, 0xCA}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.phys);
        far_ptr w = pmiMapPhysToProtPtr(c.phys - 1, uint32_t(c.width) + 2);
        ASSERT_FALSE(is_null(w));
        switch (c.width) {
        case 1: pmiWrite8(w + 1, uint8_t(c.value)); break;
        case 2: pmiWrite16(w + 1, uint16_t(c.value)); break;
        case 4: pmiWrite32(w + 1, c.value); break;
        }
        uint32_t back = c.width == 1 ? pmiRead8(w + 1) : c.width == 2 ? pmiRead16(w + 1) : pmiRead32(w + 1);
        pmiFreeDesc(w);
        EXPECT_EQ(back, c.value);
        std::vector<uint8_t> around = c.bytes;
        around.insert(around.begin(), 0);
        around.push_back(0);
        EXPECT_EQ(read_file(devmem(), c.phys - 1, around.size()), around);
    }
}

// Outside its span a window reads all ones and writes nothing; a count of 0
// still gives the one byte asked for.
TEST_F(windows_test, AccessBeyondTheWindowIsDropped) {
    write_file(devmem(), {1, 2, 3, 4, 5, 6, 7, 8}, 0x300);
    far_ptr w = pmiMapPhysToProtPtr(0x300, 4);
    ASSERT_FALSE(is_null(w));
    EXPECT_EQ(pmiRead32(w), 0x04030201u);
    EXPECT_EQ(pmiRead8(w + 4), 0xFF);
    EXPECT_EQ(pmiRead16(w + 3), 0xFFFF);
    EXPECT_EQ(pmiRead32(w + 1), 0xFFFFFFFFu);
    pmiWrite8(w + 4, 0);
    pmiWrite32(w + 2, 0);
    pmiFreeDesc(w);
    EXPECT_EQ(read_file(devmem(), 0x300, 8), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));

    far_ptr one = pmiMapPhysToProtPtr(0x305, 0);
    ASSERT_FALSE(is_null(one));
    EXPECT_EQ(pmiRead8(one), 6);
    EXPECT_EQ(pmiRead8(one + 1), 0xFF);
    pmiFreeDesc(one);
}

TEST_F(windows_test, TableOfWindowsAndPhysicalAddresses) {
    std::vector<far_ptr> held;
    for (;;) {
        far_ptr w = pmiMapPhysToProtPtr(0x1000 * uint32_t(held.size()), 0x10);
        if (is_null(w)) break;
        held.push_back(w);
        ASSERT_LE(held.size(), 64u);
    }
    // Callers hold three at once (fill plus the block copy).
    EXPECT_GE(held.size(), 3u);
    EXPECT_EQ(pmiGetPhysicalAddress(held[2] + 0x10), 0x2010u);
    // Freed by the slot even when the offset has moved on; twice is refused.
    EXPECT_EQ(pmiFreeDesc(held[1] + 7), 1);
    EXPECT_EQ(pmiFreeDesc(held[1]), 0);
    EXPECT_EQ(pmiGetPhysicalAddress(held[1]), 0xFFFFFFFFu);
    EXPECT_EQ(pmiRead8(held[1]), 0xFF);
    far_ptr again = pmiMapPhysToProtPtr(0x5000, 1);
    EXPECT_FALSE(is_null(again));
    EXPECT_EQ(pmiGetPhysicalAddress(again), 0x5000u);
    pmiFreeDesc(again);
    for (size_t i = 0; i < held.size(); ++i)
        if (i != 1) pmiFreeDesc(held[i]);
    EXPECT_EQ(pmiFreeDesc(null_far_ptr()), 0);
    EXPECT_EQ(pmiFreeDesc(far_ptr{1000, 0}), 0);
}

// A window may be bigger than the copy limit (the fill maps its whole range)
// but not run past the end of the file standing in for memory, where an
// access would fault instead of reading open bus.
TEST_F(windows_test, WindowPastTheEndOfTheStandInIsRefusedOnce) {
    far_ptr big = pmiMapPhysToProtPtr(0, 0x20000);
    EXPECT_FALSE(is_null(big));
    pmiFreeDesc(big);
    captured_stdout_begin();
    EXPECT_TRUE(is_null(pmiMapPhysToProtPtr(0x1FFFF, 2)));
    EXPECT_TRUE(is_null(pmiMapPhysToProtPtr(0x30000, 1)));
    std::string out = captured_stdout_end();
    EXPECT_EQ(out, "kavrinlx: " + devmem() +
                       ": window at 0x0001ffff: No such device or address (beyond the end of the file "
                       "standing in for it)\n");
}

TEST_F(windows_test, MissingDeviceFileIsOneLineAndNoRetry) {
    setenv("KAVRIN_DEVMEM", (dir + "/absent").c_str(), 1);
    lx_reset_for_test();
    captured_stdout_begin();
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(is_null(pmiMapPhysToProtPtr(0x1000, 4)));
    std::string out = captured_stdout_end();
    EXPECT_EQ(out, "kavrinlx: " + dir +
                       "/absent: physical memory: No such file or directory (no such device: a kernel "
                       "without CONFIG_DEVMEM?)\n");
}

// Mappings outlive their windows and are reused or undone behind them: more
// stretches than the table keeps, windows across a stretch's edge, and one
// window open all along, all see the same bytes as the file.
TEST_F(windows_test, WindowsOverKeptMappingsStayCoherent) {
    make_devmem(0x190000);
    far_ptr held = pmiMapPhysToProtPtr(0x10, 4);
    ASSERT_FALSE(is_null(held));
    for (uint32_t k = 0; k < 24; ++k) {
        far_ptr w = pmiMapPhysToProtPtr(k * 0x10000 + 0x1234, 4);
        ASSERT_FALSE(is_null(w)) << k;
        pmiWrite32(w, 0xA0000000u + k);
        pmiFreeDesc(w);
        far_ptr edge = pmiMapPhysToProtPtr(k * 0x10000 + 0xFFFE, 4);
        ASSERT_FALSE(is_null(edge)) << k;
        pmiWrite32(edge, 0xE0000000u + k);
        pmiFreeDesc(edge);
        pmiWrite8(held, uint8_t(k));
    }
    for (uint32_t k = 0; k < 24; ++k) {
        far_ptr w = pmiMapPhysToProtPtr(k * 0x10000 + 0x1234, 4);
        EXPECT_EQ(pmiRead32(w), 0xA0000000u + k);
        pmiFreeDesc(w);
        std::vector<uint8_t> edge = read_file(devmem(), k * 0x10000 + 0xFFFE, 4);
        EXPECT_EQ(edge, (std::vector<uint8_t>{uint8_t(k), 0, 0, 0xE0})) << k;
    }
    EXPECT_EQ(pmiRead8(held), 23);
    EXPECT_EQ(read_file(devmem(), 0x10, 1), std::vector<uint8_t>{23});
    pmiFreeDesc(held);
}

// n / 4 double words, then the bytes, upward; nothing past n is touched.
TEST_F(windows_test, Memcpy32CopiesExactlyN) {
    write_file(devmem(), {1, 2, 3, 4, 5, 6, 7, 8, 9}, 0x400);
    far_ptr s = pmiMapPhysToProtPtr(0x400, 9), d = pmiMapPhysToProtPtr(0x500, 9);
    memcpy32(d, s, 7);
    uint8_t buf[9] = {0};
    memcpy32(buf, s, 0);
    EXPECT_EQ(buf[0], 0);
    memcpy32(buf, s, 5);
    const uint8_t prog[3] = {0xAA, 0xBB, 0xCC};
    memcpy32(d + 6, prog, 3);
    pmiFreeDesc(d);
    pmiFreeDesc(s);
    EXPECT_EQ(read_file(devmem(), 0x500, 10), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 0xAA, 0xBB, 0xCC, 0}));
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 6), (std::vector<uint8_t>{1, 2, 3, 4, 5, 0}));
}

}  // namespace
