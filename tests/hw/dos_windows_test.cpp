// Windows onto physical memory, the accesses through them, 32-bit moves and
// ports, and program memory: each access one cycle of its width, every limit
// where the descriptor says, and no descriptor left behind.
#include <gtest/gtest.h>

#include "hw/hw.h"
#include "tests/hw/fake_pc.h"

namespace {

using hwtest::FakePc;
using sim::Cycle;
using sim::Space;

// Runs the window, copy, port and program-memory calls against a FakePc and judges them by the bus
// cycles it traced, by the base and limit of the descriptor behind a pointer, and by the bytes in
// RAM. The fixture installs a fresh machine before each test and notes the number of live
// descriptors, which has to be the same at the end, so a test must free the windows it maps.
// Tracing starts off: a test prepares windows and RAM, turns it on, makes its accesses and passes
// the wanted cycles to expect_trace, which also empties the trace for the next step.
bool same(const Cycle& a, const Cycle& b) {
    return a.space == b.space && a.addr == b.addr && a.width == b.width && a.write == b.write &&
           a.value == b.value;
}

// One line per cycle for the failure message, address and value in hex and the width in bytes: a
// byte write of 0x11 to 0x4001 gives "memw 4001/1=11".
std::string show(const std::vector<Cycle>& t) {
    std::string s;
    char buf[64];
    for (const Cycle& c : t) {
        std::snprintf(buf, sizeof buf, "%s%s %x/%d=%x\n", c.space == Space::Mem ? "mem" : "io",
                      c.write ? "w" : "r", unsigned(c.addr), c.width, unsigned(c.value));
        s += buf;
    }
    return s;
}

class Windows : public ::testing::Test {
protected:
    void SetUp() override {
        pc = &hwtest::install_fake_pc();
        live = dos16m_test::live_descriptors();
    }
    void TearDown() override { EXPECT_EQ(dos16m_test::live_descriptors(), live); }
    void expect_trace(std::vector<Cycle> want) {
        const std::vector<Cycle>& got = pc->trace();
        bool ok = got.size() == want.size();
        // The sizes are compared first, so want[i] is never read past its end when the machine
        // made more cycles than expected.
        for (size_t i = 0; ok && i < got.size(); ++i) ok = same(got[i], want[i]);
        EXPECT_TRUE(ok) << "got:\n" << show(got) << "want:\n" << show(want);
        // Cleared last: got refers to the machine's own vector, and the message above still needs
        // its contents.
        pc->clear_trace();
    }
    FakePc* pc = nullptr;
    int live = 0;
};

constexpr Cycle rd(uint32_t a, uint8_t w, uint32_t v) { return Cycle{Space::Mem, a, w, false, v}; }
constexpr Cycle wr(uint32_t a, uint8_t w, uint32_t v) { return Cycle{Space::Mem, a, w, true, v}; }

TEST_F(Windows, WindowOfCountSixteenHasLimitSixteen) {
    far_ptr w = pmiMapPhysToProtPtr(0x2000, 0x10);
    ASSERT_FALSE(is_null(w));
    EXPECT_EQ(w.off, 0u);
    uint32_t base, limit;
    ASSERT_TRUE(dos16m_test::descriptor_of(uint16_t(w.seg), &base, &limit));
    EXPECT_EQ(base, 0x2000u);
    // A limit is the last valid offset, not a size. The count goes in unchanged, so 0x10 admits
    // the 17 offsets 0 to 0x10.
    EXPECT_EQ(limit, 0x10u);
    EXPECT_EQ(dos16m_test::live_descriptors(), live + 1);
    pmiRead8(w + 0x10);  // one byte more than asked is reachable
    EXPECT_EQ(pmiGetPhysicalAddress(w + 5), 0x2005u);
    // The offset does not matter to the release.
    EXPECT_EQ(pmiFreeDesc(w + 3), 1);
    EXPECT_FALSE(dos16m_test::descriptor_of(uint16_t(w.seg), &base, &limit));
}

TEST_F(Windows, CountZeroGivesOneByte) {
    far_ptr w = pmiMapPhysToProtPtr(0x3000, 0);
    uint32_t base, limit;
    ASSERT_TRUE(dos16m_test::descriptor_of(uint16_t(w.seg), &base, &limit));
    // Limit 0 still admits offset 0, which is why the byte write below is legal.
    EXPECT_EQ(limit, 0u);
    pc->trace_on(true);
    pmiWrite8(w, 0x5A);
    expect_trace({wr(0x3000, 1, 0x5A)});
    pmiFreeDesc(w);
}

using WindowsDeath = Windows;

TEST_F(WindowsDeath, AccessBeyondTheLimitIsAProtectionFault) {
    // In this style the child process runs the test binary again from the start, so SetUp and the
    // mapping are repeated there before the fatal access.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    far_ptr w = pmiMapPhysToProtPtr(0x2000, 0x10);
    EXPECT_DEATH(pmiRead8(w + 0x11), "protection fault.*beyond the segment limit");
    EXPECT_DEATH(pmiRead16(w + 0x10), "protection fault");  // its second byte is at 0x11
    // Four bytes from 0xE end at 0x11, one past the limit of 0x10.
    EXPECT_DEATH(pmiWrite32(w + 0xE, 0), "protection fault");
    // The deaths happened in child processes; the window is still mapped in this one and has to be
    // freed here.
    pmiFreeDesc(w);
    EXPECT_DEATH(pmiRead8(w), "protection fault.*invalid selector");
    EXPECT_DEATH(pmiRead8(null_far_ptr()), "invalid selector");
}

TEST_F(Windows, EachAccessIsOneCycleOfItsWidth) {
    far_ptr w = pmiMapPhysToProtPtr(0x4000, 0x100);
    pc->trace_on(true);
    pmiWrite8(w + 1, 0x11);
    pmiWrite16(w + 2, 0x2222);
    pmiWrite32(w + 4, 0x44434241);
    EXPECT_EQ(pmiRead8(w + 1), 0x11);
    EXPECT_EQ(pmiRead16(w + 2), 0x2222);
    EXPECT_EQ(pmiRead32(w + 4), 0x44434241u);
    // The 32-bit write must show as a single cycle of width 4, not as two words or four bytes.
    // Reads and writes share one trace, so the order between them is checked as well.
    expect_trace({wr(0x4001, 1, 0x11), wr(0x4002, 2, 0x2222), wr(0x4004, 4, 0x44434241),
                  rd(0x4001, 1, 0x11), rd(0x4002, 2, 0x2222), rd(0x4004, 4, 0x44434241)});
    pmiFreeDesc(w);
}

TEST_F(Windows, Memcpy32MovesLongsThenBytesUpward) {
    far_ptr src = pmiMapPhysToProtPtr(0x5000, 0x10), dst = pmiMapPhysToProtPtr(0x6000, 0x10);
    // Filled through the host pointer, which bypasses the bus and leaves no cycle. The bytes A0 to
    // A3 read back as the little-endian long 0xA3A2A1A0.
    for (uint32_t i = 0; i < 8; ++i) *pc->ram_host(0x5000 + i) = uint8_t(0xA0 + i);
    pc->trace_on(true);
    // Seven bytes make one long and three single bytes, and each unit is written before the next
    // one is read.
    memcpy32(dst, src, 7);
    expect_trace({rd(0x5000, 4, 0xA3A2A1A0), wr(0x6000, 4, 0xA3A2A1A0), rd(0x5004, 1, 0xA4),
                  wr(0x6004, 1, 0xA4), rd(0x5005, 1, 0xA5), wr(0x6005, 1, 0xA5),
                  rd(0x5006, 1, 0xA6), wr(0x6006, 1, 0xA6)});
    uint8_t host[7] = {};
    // With a host array on one side only the window's side makes cycles, here the four reads.
    memcpy32(host, src, 7);
    expect_trace({rd(0x5000, 4, 0xA3A2A1A0), rd(0x5004, 1, 0xA4), rd(0x5005, 1, 0xA5),
                  rd(0x5006, 1, 0xA6)});
    EXPECT_EQ(host[0], 0xA0);
    EXPECT_EQ(host[6], 0xA6);
    const uint8_t out[5] = {1, 2, 3, 4, 5};
    // Five bytes at 0x6008: 1, 2, 3, 4 go out as the long 0x04030201, and the fifth byte follows
    // at 0x600C.
    memcpy32(dst + 8, out, 5);
    expect_trace({wr(0x6008, 4, 0x04030201), wr(0x600C, 1, 5)});
    memcpy32(dst, src, 0);
    expect_trace({});
    pmiFreeDesc(src);
    pmiFreeDesc(dst);
}

TEST_F(Windows, PortsAreOneCycleEach) {
    pc->trace_on(true);
    outp(0x80, 0x12);
    outpw(0x1F0, 0x3456);
    outpl(0xCF8, 0x80000000);
    // FakePc has no device behind any port, so a read gives all ones in the width asked for.
    EXPECT_EQ(inp(0x81), 0xFF);
    EXPECT_EQ(inpw(0x82), 0xFFFF);
    EXPECT_EQ(inpl(0xCFC), 0xFFFFFFFFu);
    expect_trace({{Space::Io, 0x80, 1, true, 0x12},
                  {Space::Io, 0x1F0, 2, true, 0x3456},
                  {Space::Io, 0xCF8, 4, true, 0x80000000},
                  {Space::Io, 0x81, 1, false, 0xFF},
                  {Space::Io, 0x82, 2, false, 0xFFFF},
                  {Space::Io, 0xCFC, 4, false, 0xFFFFFFFF}});
}

TEST_F(Windows, NoWindowWhenTheTableIsFull) {
    dos16m_test::set_descriptors_exhausted(true);
    EXPECT_TRUE(is_null(pmiMapPhysToProtPtr(0x1000, 4)));
    dos16m_test::set_descriptors_exhausted(false);
    // Lets the first allocation through and refuses the second. The filling loop further down
    // needs the ones after that to succeed again.
    pc->faults().fail_nth_alloc(sim::ALLOC_DESCRIPTOR, 2);
    far_ptr first = pmiMapPhysToProtPtr(0x1000, 4);
    EXPECT_FALSE(is_null(first));
    EXPECT_TRUE(is_null(pmiMapPhysToProtPtr(0x1000, 4)));
    pmiFreeDesc(first);
    // The table itself is finite, and a release makes room again.
    std::vector<far_ptr> all;
    // Ends at the first null window, which is not stored, so all holds only windows that must be
    // freed.
    for (far_ptr w; !is_null(w = pmiMapPhysToProtPtr(0, 1));) all.push_back(w);
    // The descriptors counted in live take up table entries too, so they make up the difference to
    // the full capacity.
    EXPECT_EQ(int(all.size()) + live, dos16m_test::descriptor_capacity());
    pmiFreeDesc(all.back());
    all.pop_back();
    far_ptr again = pmiMapPhysToProtPtr(0, 1);
    EXPECT_FALSE(is_null(again));
    all.push_back(again);
    for (far_ptr w : all) pmiFreeDesc(w);
}

// A test may install another machine at any point: the stand-in forgets the
// old one and its windows, and the next window is made on the new machine.
TEST_F(Windows, AnotherMachineInstalledGetsAFreshStart) {
    pc->ram_host(0x2000)[0] = 0x11;
    far_ptr old = pmiMapPhysToProtPtr(0x2000, 1);
    ASSERT_FALSE(is_null(old));
    EXPECT_EQ(pmiRead8(old), 0x11);

    auto next = std::make_unique<FakePc>();
    // The same address holds a different byte on each machine, so the value read shows which
    // machine answered.
    next->ram_host(0x2000)[0] = 0x22;
    // Taken before the move below leaves next empty.
    FakePc* second = next.get();
    sim::set_machine(std::move(next));  // no reset of the stand-in
    EXPECT_EQ(dos16m_test::live_descriptors(), live) << "the old window outlived its machine";
    far_ptr w = pmiMapPhysToProtPtr(0x2000, 1);
    ASSERT_FALSE(is_null(w));
    EXPECT_EQ(pmiRead8(w), 0x22);
    pmiFreeDesc(w);
    // Since set_machine, the old pointer no longer names the installed machine.
    pc = second;
}

TEST_F(Windows, AllocMemRoundsToParagraphs) {
    // A paragraph is 16 bytes and sizes round up, so 17 bytes take 2 paragraphs and get a limit of
    // 31. Size 0 stands for a full 64K, 0x1000 paragraphs, because 0x10000 does not fit in the
    // 16-bit argument.
    const struct {
        uint16_t size, paras;
    } cases[] = {{1, 1}, {16, 1}, {17, 2}, {0x1000, 0x100}, {0xFFFF, 0x1000}, {0, 0x1000}};
    for (const auto& c : cases) {
        FARPTR p = D16ALLOCMEM(c.size);
        ASSERT_FALSE(d16_is_null(p)) << c.size;
        EXPECT_EQ(dos16m_test::last_dos_alloc_paragraphs(), c.paras) << c.size;
        uint32_t base, limit;
        ASSERT_TRUE(dos16m_test::descriptor_of(p.sel, &base, &limit));
        EXPECT_EQ(limit, uint32_t(c.paras) * 16 - 1) << c.size;
        EXPECT_EQ(D16FREEMEM(p), 1);
    }
}

TEST_F(Windows, HostBufferIsSeenByWindowsAtItsPhysicalAddress) {
    auto* buf = static_cast<uint8_t*>(pmiAllocMem(0x10000));
    ASSERT_NE(buf, nullptr);
    EXPECT_EQ(dos16m_test::last_dos_alloc_paragraphs(), 0x1000);
    uint32_t phys = pmiGetPhysicalAddress(buf);
    ASSERT_NE(phys, 0xFFFFFFFFu);
    // The block has to be contiguous in physical memory: its last byte lies exactly 0xFFFF above
    // its first.
    EXPECT_EQ(pmiGetPhysicalAddress(buf + 0xFFFF), phys + 0xFFFF);
    buf[0xFFFF] = 0x77;
    far_ptr w = pmiMapPhysToProtPtr(phys, 0x10000);
    EXPECT_EQ(pmiRead8(w + 0xFFFF), 0x77);
    // The low byte of the word goes to the lower address, so buf[0] becomes 0xEF.
    pmiWrite16(w, 0xBEEF);
    EXPECT_EQ(buf[0], 0xEF);
    pmiFreeDesc(w);

    // Paging on: the program's memory has no physical address the extender
    // can give, while windows still take physical addresses as linear ones.
    dos16m_test::set_paging(true);
    EXPECT_EQ(pmiGetPhysicalAddress(buf), 0xFFFFFFFFu);
    w = pmiMapPhysToProtPtr(0x8000, 4);
    EXPECT_EQ(pmiGetPhysicalAddress(w), 0x8000u);
    pmiFreeDesc(w);
    dos16m_test::set_paging(false);

    dos16m_test::set_freemem_refuses(true);
    // A refused release must leave the block registered, or the second attempt below could not
    // succeed.
    EXPECT_EQ(pmiFreeMem(buf), 0);
    dos16m_test::set_freemem_refuses(false);
    EXPECT_EQ(pmiFreeMem(buf), 1);
    EXPECT_EQ(pmiFreeMem(buf), 0);  // not a block any more

    // A freed block is handed out again rather than taking more RAM.
    auto* again = static_cast<uint8_t*>(pmiAllocMem(0x10000));
    EXPECT_EQ(pmiGetPhysicalAddress(again), phys);
    pmiFreeMem(again);
}

TEST_F(Windows, WindowOntoTheHostBufferIsNotTheBuffer) {
    auto* buf = static_cast<uint8_t*>(pmiAllocMem(0x10000));
    ASSERT_NE(buf, nullptr);
    uint32_t phys = pmiGetPhysicalAddress(buf);
    // Same base and limit as the buffer's own descriptor.
    far_ptr w = pmiMapPhysToProtPtr(phys, 0xFFFF);
    // A lookup by base and limit alone could pick the window's descriptor instead of the buffer's,
    // and pmiFreeMem would then take the window away.
    EXPECT_EQ(pmiGetPhysicalAddress(buf + 1), phys + 1);
    EXPECT_EQ(pmiFreeMem(buf), 1);
    pmiWrite8(w, 0x42);  // the window is still there
    EXPECT_EQ(pmiFreeDesc(w), 1);
}

TEST_F(Windows, ProgramMemoryTranslationRefusesForeignPointers) {
    int local = 0;
    EXPECT_EQ(pmiGetPhysicalAddress(&local), 0xFFFFFFFFu);
    // The cast selects the overload for host pointers; far_ptr has one of its own, used below.
    EXPECT_EQ(pmiGetPhysicalAddress(static_cast<const void*>(nullptr)), 0xFFFFFFFFu);
    EXPECT_EQ(pmiFreeMem(&local), 0);
    EXPECT_EQ(pmiGetPhysicalAddress(far_ptr{0x7FF8, 0}), 0xFFFFFFFFu);  // never allocated
    // Makes the next DOS memory allocation fail, which must reach the caller as a null pointer.
    pc->faults().fail_nth_alloc(sim::ALLOC_DOS_MEMORY, 1);
    EXPECT_EQ(pmiAllocMem(16), nullptr);
    // More than one block of 64K cannot be had: never a shorter block instead.
    EXPECT_EQ(pmiAllocMem(0x10001), nullptr);
}

}  // namespace
