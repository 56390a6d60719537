// Program memory with a physical address, over a fake page map.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "hw/hw.h"
#include "lx/lx.h"
#include "tests/lx/fake_tree.h"

namespace {

constexpr uint64_t PRESENT = uint64_t(1) << 63;

class hostmem_test : public lx_test {
protected:
    // The arena outlives the reset, so its first block's address is known
    // before the page map is written.
    uint8_t* first_block() {
        captured_stdout_begin();
        void* p = pmiAllocMem(0x10000);
        captured_stdout_end();
        EXPECT_NE(p, nullptr);
        pmiFreeMem(p);
        lx_reset_for_test();
        return static_cast<uint8_t*>(p);
    }
    // Frames for the 16 pages of a 64 KiB block, from `frame` up, with an
    // optional gap after page `gap_at`.
    void map_block(const uint8_t* p, uint64_t frame, int gap_at = -1) {
        uint64_t vpage = reinterpret_cast<uintptr_t>(p) / 4096;
        for (int i = 0; i < 16; ++i)
            set_pagemap_entry(vpage + uint64_t(i),
                              PRESENT | (frame + uint64_t(i) + ((gap_at >= 0 && i > gap_at) ? 1 : 0)));
    }
};

TEST_F(hostmem_test, ContiguousBlockHasItsAddressAndWindowsReachIt) {
    uint8_t* p = first_block();
    map_block(p, 0x12340);
    void* buf = pmiAllocMem(0x10000);
    ASSERT_EQ(buf, p);
    EXPECT_EQ(pmiGetPhysicalAddress(buf), 0x12340000u);
    EXPECT_EQ(pmiGetPhysicalAddress(p + 0xFFFF), 0x1234FFFFu);
    EXPECT_EQ(pmiGetPhysicalAddress(p + 0x10000), 0xFFFFFFFFu);

    // No /dev/mem in this tree: the window is the program's own memory, as
    // on a kernel that keeps RAM out of /dev/mem.
    p[0x20] = 0x5A;
    far_ptr w = pmiMapPhysToProtPtr(0x12340020, 4);
    ASSERT_FALSE(is_null(w));
    EXPECT_EQ(pmiRead8(w), 0x5A);
    pmiWrite32(w, 0x04030201);
    EXPECT_EQ(p[0x23], 4);
    EXPECT_EQ(pmiGetPhysicalAddress(w + 2), 0x12340022u);
    pmiFreeDesc(w);
    // A window running past the block is not served from it.
    captured_stdout_begin();
    EXPECT_TRUE(is_null(pmiMapPhysToProtPtr(0x1234FFF0, 0x20)));
    captured_stdout_end();
    // Once released, the block's physical range is no longer program memory.
    EXPECT_EQ(pmiFreeMem(buf), 1);
    EXPECT_EQ(pmiFreeMem(buf), 0);
    captured_stdout_begin();
    EXPECT_TRUE(is_null(pmiMapPhysToProtPtr(0x12340020, 4)));
    captured_stdout_end();
}

// Program memory comes before /dev/mem, also where a window into the same
// stretch was served from /dev/mem just before the block was handed out.
TEST_F(hostmem_test, BlockGivenOutBehindAKeptMappingIsReachedItself) {
    uint8_t* p = first_block();
    map_block(p, 0x10);  // the block at physical 0x10000
    make_devmem(0x40000);
    write_file(devmem(), {0xD1}, 0x10020);
    far_ptr w = pmiMapPhysToProtPtr(0x10020, 1);
    ASSERT_FALSE(is_null(w));
    EXPECT_EQ(pmiRead8(w), 0xD1);  // the file: no block yet
    pmiFreeDesc(w);

    void* buf = pmiAllocMem(0x10000);
    ASSERT_EQ(buf, p);
    p[0x20] = 0x5A;
    w = pmiMapPhysToProtPtr(0x10020, 1);
    ASSERT_FALSE(is_null(w));
    EXPECT_EQ(pmiRead8(w), 0x5A);
    pmiWrite8(w, 0x6B);
    pmiFreeDesc(w);
    EXPECT_EQ(p[0x20], 0x6B);
    EXPECT_EQ(read_file(devmem(), 0x10020, 1), std::vector<uint8_t>{0xD1});
    EXPECT_EQ(pmiFreeMem(buf), 1);
}

// Whatever stops a block from having a physical address gives 0xFFFFFFFF
// and one line saying why; the memory itself is still handed out.
TEST_F(hostmem_test, BlockWithoutUsablePhysicalAddress) {
    uint8_t* p = first_block();
    const uint64_t vpage = reinterpret_cast<uintptr_t>(p) / 4096;
    enum kind { gap, withheld, absent, above_4g };
    struct {
        kind k;
        const char* line;
    } cases[] = {
        {gap, "kavrinlx: host buffer: not physically contiguous"},
        {withheld, "page frames withheld"},
        {absent, "a page is not present"},
        {above_4g, "lies above 4 GiB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        lx_reset_for_test();
        switch (c.k) {
        case gap: map_block(p, 0x2000, 7); break;
        case withheld:
            for (uint64_t i = 0; i < 16; ++i) set_pagemap_entry(vpage + i, PRESENT);
            break;
        case absent:
            for (uint64_t i = 0; i < 16; ++i) set_pagemap_entry(vpage + i, 0);
            break;
        case above_4g: map_block(p, 0xFFFF8); break;
        }
        captured_stdout_begin();
        void* buf = pmiAllocMem(0x10000);
        std::string out = captured_stdout_end();
        ASSERT_EQ(buf, p);
        EXPECT_EQ(pmiGetPhysicalAddress(buf), 0xFFFFFFFFu);
        EXPECT_NE(out.find(c.line), std::string::npos) << out;
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
        pmiFreeMem(buf);
    }
}

// A small block (the search list) needs only its own page.
TEST_F(hostmem_test, SmallBlocksAndLimits) {
    uint8_t* p = first_block();
    uint64_t vpage = reinterpret_cast<uintptr_t>(p) / 4096;
    set_pagemap_entry(vpage + 16, PRESENT | 0x777);  // first page of the next slot
    void* host = pmiAllocMem(0x10000);
    captured_stdout_begin();
    void* list = pmiAllocMem(3);
    captured_stdout_end();
    ASSERT_EQ(list, p + 0x10000);
    EXPECT_EQ(pmiGetPhysicalAddress(list), 0x777000u);
    EXPECT_EQ(pmiGetPhysicalAddress(static_cast<uint8_t*>(list) + 3), 0xFFFFFFFFu);
    EXPECT_EQ(pmiAllocMem(0x10001), nullptr);
    int local = 0;
    EXPECT_EQ(pmiFreeMem(&local), 0);
    EXPECT_EQ(pmiFreeMem(static_cast<uint8_t*>(list) + 1), 0);
    EXPECT_EQ(pmiGetPhysicalAddress(&local), 0xFFFFFFFFu);
    EXPECT_EQ(pmiFreeMem(list), 1);
    EXPECT_EQ(pmiFreeMem(host), 1);
}

}  // namespace
