// The memory bus, the port space, program memory and the cycle trace.
#include <sys/mman.h>
#include <unistd.h>

#include <vector>

#include "sim_fixture.h"

using namespace simtest;
using sim::Cycle;
using sim::Space;

namespace {

// A region that remembers the last cycle it saw and answers a fixed value.
struct Probe : sim::Region {
    uint32_t last_offset = 0xDEAD, last_value = 0, answer = 0x11223344;
    int last_width = 0, reads = 0, writes = 0;
    uint32_t read(uint32_t off, int w) override {
        last_offset = off, last_width = w, reads++;
        return w == 4 ? answer : answer & ((1u << (8 * w)) - 1);
    }
    void write(uint32_t off, uint32_t v, int w) override {
        last_offset = off, last_value = v, last_width = w, writes++;
    }
};

size_t resident_pages(sim::Machine& m) {
    long page = sysconf(_SC_PAGESIZE);
    size_t pages = (m.ram_size() + page - 1) / page;
    std::vector<unsigned char> v(pages);
    if (mincore(m.ram_host(0), m.ram_size(), v.data()) != 0) return size_t(-1);
    size_t n = 0;
    for (unsigned char c : v) n += c & 1;
    return n;
}

}  // namespace

TEST(Ram, LittleEndianAtEveryWidthAndMisaligned) {
    auto m = build("ram 2M\n");
    m->mem_write(0x2001, 0xA1B2C3D4, 4);  // misaligned: still one cycle, bytes as addressed
    EXPECT_EQ(m->mem_read(0x2001, 1), 0xD4u);
    EXPECT_EQ(m->mem_read(0x2002, 2), 0xB2C3u);
    EXPECT_EQ(m->mem_read(0x2000, 4), 0xB2C3D400u);
    EXPECT_EQ(*m->ram_host(0x2004), 0xA1);  // the program's view is the same bytes
    *m->ram_host(0x3000) = 0x5A;
    EXPECT_EQ(m->mem_read(0x3000, 1), 0x5Au);
}

TEST(Ram, LargeRamCostsOnlyTouchedPages) {
    auto m = build("ram 3G\n");
    ASSERT_TRUE(m);
    size_t before = resident_pages(*m);
    EXPECT_LT(before, 64u);  // the vector table and firmware bytes, little else
    m->mem_write(0xB0000000, 1, 4);
    m->mem_write(0x40000000, 2, 4);
    EXPECT_EQ(resident_pages(*m), before + 2);
    EXPECT_EQ(m->mem_read(0xB0000000, 4), 1u);
}

TEST(OpenBus, ReadsAllOnesAndDropsWrites) {
    auto m = build("ram 1M\n");
    struct { uint32_t addr; int width; uint32_t ones; } cases[] = {
        {0x100000, 1, 0xFF}, {0x200000, 2, 0xFFFF}, {0xDFFFFFFC, 4, 0xFFFFFFFF},
        {0xFFFFF, 4, 0xFFFFFFFF},  // starts in RAM, runs past its end
    };
    for (auto& c : cases) {
        m->mem_write(c.addr, 0, c.width);
        EXPECT_EQ(m->mem_read(c.addr, c.width), c.ones) << std::hex << c.addr;
    }
    EXPECT_EQ(m->mem_read(0xFFFFC, 4), 0u);  // the last whole dword of RAM is RAM
}

TEST(Ports, UnclaimedReadAllOnesAndClaimsGetOffsets) {
    auto m = build("ram 1M\n");
    EXPECT_EQ(m->io_read(0x80, 1), 0xFFu);
    EXPECT_EQ(m->io_read(0x300, 2), 0xFFFFu);
    EXPECT_EQ(m->io_read(0x300, 4), 0xFFFFFFFFu);
    // 0xCF8 answers only double words; its bytes are ordinary ports.
    EXPECT_EQ(m->io_read(0xCF9, 1), 0xFFu);

    Probe p;
    ASSERT_TRUE(m->claim_io(0x300, 8, &p));
    EXPECT_FALSE(m->claim_io(0x304, 8, &p));  // overlaps
    EXPECT_EQ(m->io_read(0x302, 2), 0x3344u);
    EXPECT_EQ(p.last_offset, 2u);
    m->io_write(0x307, 0x99, 1);
    EXPECT_EQ(p.last_offset, 7u);
    // A cycle that does not fit inside the claim reaches nobody.
    EXPECT_EQ(m->io_read(0x306, 4), 0xFFFFFFFFu);
    EXPECT_EQ(p.reads, 1);
    m->release_region(&p);
    EXPECT_EQ(m->io_read(0x302, 2), 0xFFFFu);
}

TEST(Trace, RecordsEachCycleOnlyWhileOn) {
    auto m = build("ram 1M\n");
    Probe p;
    ASSERT_TRUE(m->claim_mem(0xE8000000, 0x100, &p));
    m->mem_write(0x10, 1, 1);  // before the trace is on
    m->trace_on(true);
    m->mem_write(0x1000, 0xCAFE, 2);
    m->mem_read(0xE8000010, 4);
    m->io_write(0x80, 0x5, 1);
    m->io_read(0x1234, 2);
    m->trace_on(false);
    m->mem_read(0x1000, 1);
    const std::vector<Cycle>& t = m->trace();
    ASSERT_EQ(t.size(), 4u);
    auto is = [](const Cycle& c, Space s, uint32_t a, int w, bool wr, uint32_t v) {
        return c.space == s && c.addr == a && c.width == w && c.write == wr && c.value == v;
    };
    EXPECT_TRUE(is(t[0], Space::Mem, 0x1000, 2, true, 0xCAFE));
    EXPECT_TRUE(is(t[1], Space::Mem, 0xE8000010, 4, false, 0x11223344));
    EXPECT_TRUE(is(t[2], Space::Io, 0x80, 1, true, 5));
    EXPECT_TRUE(is(t[3], Space::Io, 0x1234, 2, false, 0xFFFF));
    m->clear_trace();
    EXPECT_TRUE(m->trace().empty());
    m->release_region(&p);
}

TEST(ProgramMemory, ContiguousFromTheTopAndReachableOnTheBus) {
    auto m = build("ram 2M\n");
    uint32_t a = m->reserve_program_memory(0x10000);
    uint32_t b = m->reserve_program_memory(5);
    EXPECT_EQ(a, 0x200000u - 0x10000);
    EXPECT_EQ(b, a - 16);  // rounded to 16-byte paragraphs
    uint8_t* host = m->ram_host(a);
    EXPECT_EQ(m->host_to_phys(host + 0xFFFF), a + 0xFFFF);
    host[0x1234] = 0x77;
    EXPECT_EQ(m->mem_read(a + 0x1234, 1), 0x77u);
    m->mem_write(a + 0x8000, 0x01020304, 4);
    EXPECT_EQ(host[0x8000], 0x04);
    int x = 0;
    EXPECT_EQ(m->host_to_phys(&x), 0xFFFFFFFFu);
    // The low megabyte (vector table, firmware) is never handed out.
    EXPECT_EQ(m->reserve_program_memory(0x100000), 0xFFFFFFFFu);
    EXPECT_EQ(m->reserve_program_memory(0xFFFFFFF8u), 0xFFFFFFFFu);
}

TEST(Faults, NthAllocationOfAKindFails) {
    sim::Faults f;
    f.fail_nth_alloc(sim::ALLOC_DESCRIPTOR, 3);
    std::vector<bool> got;
    for (int i = 0; i < 4; i++) got.push_back(f.alloc_should_fail(sim::ALLOC_DESCRIPTOR));
    EXPECT_EQ(got, (std::vector<bool>{false, false, true, false}));
    EXPECT_FALSE(f.alloc_should_fail(sim::ALLOC_DOS_MEMORY));  // other kinds unaffected
    EXPECT_FALSE(f.alloc_should_fail(99));
}
