// Bus exactness of the memory and port commands on the simulated PC, seen in
// the cycle trace, through the DOS realization and its extender stand-in.
// Every test also checks that no window (descriptor) outlives its command.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "hw/hw.h"
#include "mem/mem.h"
#include "mem/memcmds.h"
#include "platform/console/console.h"
#include "platform/dos16m/dos16m_test.h"
#include "platform/sim/sim.h"
#include "shell/mon.h"
#include "shell/scan.h"

namespace {

using sim::Cycle;
using sim::Space;

// Plain RAM well away from the vector table and the program's own memory.
constexpr uint32_t A = 0x20000;
constexpr uint32_t B = 0x30000;

struct Cyc {
    bool write;
    uint32_t addr;
    int width;
    uint32_t value;
    bool operator==(const Cyc&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Cyc& c) {
    return os << (c.write ? "W" : "R") << c.width << "@0x" << std::hex << c.addr << "=0x" << c.value
              << std::dec;
}

std::string blanks(size_t n) { return std::string(n, ' '); }

Cyc R(uint32_t addr, int width, uint32_t value) { return Cyc{false, addr, width, value}; }
Cyc W(uint32_t addr, int width, uint32_t value) { return Cyc{true, addr, width, value}; }

class MemBus : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        mon_start_state();
        // A keyboard with no key waiting: an open, empty pipe.  (An ended
        // input counts as a waiting key and would stop every display.)
        static int keys[2] = {-1, -1};
        if (keys[0] < 0) {
            ASSERT_EQ(pipe(keys), 0);
            console_use_fd(keys[0]);
        }
    }

    void SetUp() override {
        sim::set_machine(sim::build_default_machine());
        dos16m_test::reset();
        m = &sim::machine();
        windows_before = dos16m_test::live_descriptors();
        cntrlCFlag = 0;
        m->trace_on(true);
        m->clear_trace();
    }

    void TearDown() override {
        EXPECT_EQ(dos16m_test::live_descriptors(), windows_before) << "a window outlived its command";
        dos16m_test::set_descriptors_exhausted(false);
        cntrlCFlag = 0;
        m->trace_on(false);
        sim::set_machine(nullptr);
        dos16m_test::reset();
    }

    // Host-side set-up and inspection of RAM: no bus cycles.
    void poke(uint32_t addr, const std::vector<uint8_t>& bytes) {
        std::memcpy(m->ram_host(addr), bytes.data(), bytes.size());
    }
    std::vector<uint8_t> peek(uint32_t addr, size_t n) {
        const uint8_t* p = m->ram_host(addr);
        return std::vector<uint8_t>(p, p + n);
    }

    std::vector<Cyc> cycles(Space space = Space::Mem) {
        std::vector<Cyc> out;
        for (const Cycle& c : m->trace())
            if (c.space == space) out.push_back(Cyc{c.write, c.addr, c.width, c.value});
        return out;
    }

    // One command line through the dispatcher; its output.
    std::string run(const std::string& text) {
        std::memset(line, 0, sizeof line);
        std::strncpy(line, text.c_str(), sizeof line - 1);
        cmd_start_ptr = cmd_ptr = line;
        m->clear_trace();
        testing::internal::CaptureStdout();
        interp(nullptr);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(dos16m_test::live_descriptors(), windows_before) << "a window outlived " << text;
        return out;
    }

    sim::Machine* m = nullptr;
    int windows_before = 0;
    char line[256];
};

// --- getmem / setmem -------------------------------------------------------

TEST_F(MemBus, EachAccessIsOneCycleOfItsWidth) {
    poke(A, {0x78, 0x56, 0x34, 0x12});
    struct {
        uint32_t addr;
        int16_t width;
        uint32_t value;
    } reads[] = {{A, 4, 0x12345678}, {A, 2, 0x5678}, {A + 1, 1, 0x56}, {A + 1, 2, 0x3456}};
    for (auto& r : reads) {
        m->clear_trace();
        EXPECT_EQ(getmem(r.addr, r.width), r.value) << "width " << r.width;
        EXPECT_EQ(cycles(), std::vector<Cyc>{R(r.addr, r.width, r.value)});
    }

    m->clear_trace();
    setmem(B, 2, 0x12345678);  // only the low word, and nothing read back
    setmem(B + 4, 4, 0xCAFEF00D);
    setmem(B + 9, 1, 0x1FF);
    EXPECT_EQ(cycles(), (std::vector<Cyc>{W(B, 2, 0x5678), W(B + 4, 4, 0xCAFEF00D), W(B + 9, 1, 0xFF)}));
    EXPECT_EQ(peek(B, 10), (std::vector<uint8_t>{0x78, 0x56, 0, 0, 0x0D, 0xF0, 0xFE, 0xCA, 0, 0xFF}));
}

TEST_F(MemBus, IllegalWidthMakesNoCycle) {
    poke(A, {1, 2, 3, 4});
    testing::internal::CaptureStdout();
    EXPECT_EQ(getmem(A, 3), 0u);
    setmem(A, 0, 0xFFFFFFFF);
    setmem(A, -1, 0xFFFFFFFF);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Illegal bytes size: 0x3\nIllegal bytes size: 0x0\nIllegal bytes size: 0xffff\n");
    EXPECT_TRUE(cycles().empty());
    EXPECT_EQ(peek(A, 4), (std::vector<uint8_t>{1, 2, 3, 4}));
}

// With no descriptor to be had, nothing is accessed: reads give 0, writes
// are dropped, and the commands carry on with those values.
TEST_F(MemBus, NoWindowMeansNoAccess) {
    poke(A, {0x41, 0x42});
    dos16m_test::set_descriptors_exhausted(true);
    EXPECT_EQ(getmem(A, 1), 0u);
    setmem(A, 1, 0x99);
    EXPECT_EQ(run("db 20000 l 2"), "00020000 00 00" + blanks(18) + " -" + blanks(24) + "  .." + blanks(14) + "\n");
    EXPECT_EQ(run("f 20000 l 2 5"), "fill(): Problem in pmiMapPhysToProtPtr()\n0x00000005\n");
    EXPECT_EQ(run("m 20000 l 2 30000"), "do_move(): problem moving data (count too large?)");
    EXPECT_EQ(run("s 20000 l 2 41"), "search(): no physical memory for the search list\n");
    EXPECT_TRUE(cycles().empty());
    EXPECT_EQ(peek(A, 2), (std::vector<uint8_t>{0x41, 0x42}));
}

// --- repmovs ---------------------------------------------------------------

TEST_F(MemBus, BlockCopyRoundsUpToWholeElementsAndCopiesUpward) {
    struct {
        uint32_t count;
        int16_t width;
        int elements;
    } cases[] = {{5, 1, 5}, {5, 2, 3}, {5, 4, 2}, {8, 4, 2}, {1, 4, 1}};
    std::vector<uint8_t> src(16);
    for (int i = 0; i < 16; ++i) src[i] = uint8_t(0xA0 + i);
    for (auto& c : cases) {
        poke(A, src);
        poke(B, std::vector<uint8_t>(16, 0));
        m->clear_trace();
        ASSERT_EQ(repmovs(A, B, c.count, c.width), 1);
        std::vector<Cyc> want;
        for (int e = 0; e < c.elements; ++e) {
            uint32_t off = uint32_t(e * c.width), v = 0;
            for (int k = c.width - 1; k >= 0; --k) v = v << 8 | src[off + k];
            want.push_back(R(A + off, c.width, v));
            want.push_back(W(B + off, c.width, v));
        }
        EXPECT_EQ(cycles(), want) << c.count << " bytes by " << c.width;
        size_t copied = size_t(c.elements * c.width);
        EXPECT_EQ(peek(B, 16), [&] {
            std::vector<uint8_t> v(16, 0);
            std::copy(src.begin(), src.begin() + copied, v.begin());
            return v;
        }());
    }
}

TEST_F(MemBus, BlockCopyLimitIs64K) {
    EXPECT_EQ(repmovs(A, B, 0x10001, 1), 0);
    EXPECT_EQ(repmovs(A, B, 0, 1), 1);
    EXPECT_EQ(repmovs(A, B, 0, 4), 1);
    EXPECT_TRUE(cycles().empty());

    poke(A + 0xFFFF, {0x5A});
    EXPECT_EQ(repmovs(A, B, 0x10000, 1), 1);
    EXPECT_EQ(cycles().size(), 2u * 0x10000);
    EXPECT_EQ(peek(B + 0xFFFF, 1)[0], 0x5A);
}

// An overlapping destination above the source repeats the bytes between
// the two addresses: the copy reads each element after writing the lower ones.
TEST_F(MemBus, OverlappingCopyReplicates) {
    struct {
        uint32_t distance;
        int16_t width;
    } cases[] = {{1, 1}, {3, 1}, {2, 2}, {4, 4}, {8, 4}};
    for (auto& c : cases) {
        std::vector<uint8_t> ramp(24);
        for (int i = 0; i < 24; ++i) ramp[i] = uint8_t(i + 1);
        poke(A, ramp);
        ASSERT_EQ(repmovs(A, A + c.distance, 8, c.width), 1);
        std::vector<uint8_t> want = ramp;
        for (uint32_t i = c.distance; i < 8 + c.distance; ++i) want[i] = ramp[i % c.distance];
        EXPECT_EQ(peek(A, 24), want) << "distance " << c.distance << " width " << c.width;
    }
}

// --- display ---------------------------------------------------------------

TEST_F(MemBus, DisplayLineMakesWideReadsThenSixteenByteReads) {
    std::vector<uint8_t> bytes(16);
    for (int i = 0; i < 16; ++i) bytes[i] = uint8_t(i);
    poke(A, bytes);
    EXPECT_EQ(run("dw 20000 l 10"),
              "00020000 0100 0302 0504 0706 - 0908 0b0a 0d0c 0f0e  ................\n");
    std::vector<Cyc> want;
    for (int i = 0; i < 16; i += 2) want.push_back(R(A + i, 2, uint32_t(i + 1) << 8 | uint32_t(i)));
    for (int i = 0; i < 16; ++i) want.push_back(R(A + i, 1, uint32_t(i)));
    EXPECT_EQ(cycles(), want);

    // A short line reads only the elements that begin inside the count and
    // only the counted bytes for the character column.
    EXPECT_EQ(run("dl 20000 l 6"),
              "00020000 03020100 07060504 -" + blanks(18) + "  ......" + blanks(10) + "\n");
    EXPECT_EQ(cycles(), (std::vector<Cyc>{R(A, 4, 0x03020100), R(A + 4, 4, 0x07060504), R(A, 1, 0),
                                          R(A + 1, 1, 1), R(A + 2, 1, 2), R(A + 3, 1, 3),
                                          R(A + 4, 1, 4), R(A + 5, 1, 5)}));
}

// --- fill, move ------------------------------------------------------------

TEST_F(MemBus, FillWritesItsValuesThenReplicatesWithTheByteCopy) {
    EXPECT_EQ(run("f 20000 l 8 1 2 3"), "");
    std::vector<Cyc> want{W(A, 1, 1), W(A + 1, 1, 2), W(A + 2, 1, 3)};
    const uint8_t pattern[] = {1, 2, 3};
    for (uint32_t i = 0; i < 5; ++i) {
        want.push_back(R(A + i, 1, pattern[i % 3]));
        want.push_back(W(A + 3 + i, 1, pattern[i % 3]));
    }
    EXPECT_EQ(cycles(), want);
    EXPECT_EQ(peek(A, 9), (std::vector<uint8_t>{1, 2, 3, 1, 2, 3, 1, 2, 0}));
}

TEST_F(MemBus, FillEdges) {
    poke(A, {7, 7, 7, 7});
    // No values: every byte is read and written back unchanged.
    EXPECT_EQ(run("f 20000 l 2"), "");
    EXPECT_EQ(cycles(), (std::vector<Cyc>{R(A, 1, 7), W(A, 1, 7), R(A + 1, 1, 7), W(A + 1, 1, 7)}));
    // Values beyond the range stay on the line for the dispatcher.
    EXPECT_EQ(run("f 20000 l 2 1 2 3"), "0x00000003\n");
    EXPECT_EQ(peek(A, 4), (std::vector<uint8_t>{1, 2, 7, 7}));
    // A remainder above 64K: the value is written, the copy refused.
    EXPECT_EQ(run("f 20000 l 20000 5"), "fill(): unable to complete fill (count too large?)\n");
    EXPECT_EQ(cycles(), std::vector<Cyc>{W(A, 1, 5)});
    EXPECT_EQ(run("f 20000 l 0 5"), "0x00000005\n");
    EXPECT_TRUE(cycles().empty());
}

TEST_F(MemBus, FillWithoutAPhysicalAddressDoesNotCopy) {
    // With paging on the extender cannot translate the program's own memory,
    // so a fill over it gets no address for the rest of the range: the copy
    // must not go to 0xFFFFFFFF.
    void* own = pmiAllocMem(16);
    ASSERT_NE(own, nullptr);
    const uint32_t phys = pmiGetPhysicalAddress(own);
    ASSERT_NE(phys, 0xFFFFFFFFu);
    const int windows_at_start = windows_before;
    windows_before = dos16m_test::live_descriptors();  // the block holds one
    dos16m_test::set_paging(true);
    char cmd[64];
    std::snprintf(cmd, sizeof cmd, "f %x l 4 9", unsigned(phys));
    EXPECT_EQ(run(cmd), "fill(): unable to complete fill (count too large?)\n");
    EXPECT_EQ(cycles(), std::vector<Cyc>{W(phys, 1, 9)});
    dos16m_test::set_paging(false);
    pmiFreeMem(own);
    windows_before = windows_at_start;
}

TEST_F(MemBus, MoveWidthsAndLimit) {
    poke(A, {1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_EQ(run("mw 20000 l 5 30000"), "");
    EXPECT_EQ(cycles(), (std::vector<Cyc>{R(A, 2, 0x0201), W(B, 2, 0x0201), R(A + 2, 2, 0x0403),
                                          W(B + 2, 2, 0x0403), R(A + 4, 2, 0x0605), W(B + 4, 2, 0x0605)}));
    EXPECT_EQ(run("m 20000 l 10001 30000"), "do_move(): problem moving data (count too large?)");
    EXPECT_TRUE(cycles().empty());
    EXPECT_EQ(run("m 20000 l 4"), "Parameter error in move: \n");
}

// --- compare and search ----------------------------------------------------

TEST_F(MemBus, CompareReadsBothBytesOfEachPositionInTurn) {
    poke(A, {0x10, 0x41, 0x30});
    poke(B, {0x10, 0x42, 0x30});
    EXPECT_EQ(run("c 20000 l 3 30000"), "00020001 41\t42 00030001\n");
    EXPECT_EQ(cycles(), (std::vector<Cyc>{R(A, 1, 0x10), R(B, 1, 0x10), R(A + 1, 1, 0x41),
                                          R(B + 1, 1, 0x42), R(A + 2, 1, 0x30), R(B + 2, 1, 0x30)}));
}

TEST_F(MemBus, SearchReadsTheFirstByteAndComparesOnlyWhereItMatches) {
    poke(A, {0x41, 0x41, 0x42, 0x41});
    EXPECT_EQ(run("s 20000 l 4 41 42"), "00020001\n");
    std::vector<Cyc> mem = cycles();
    // The list is read through a window at its physical address, so its
    // reads are bus cycles too: take its address from the first read.
    ASSERT_FALSE(mem.empty());
    const uint32_t list = mem[0].addr;
    EXPECT_EQ(mem, (std::vector<Cyc>{
                       R(list, 1, 0x41),                                          // the list's first byte
                       R(A, 1, 0x41), R(A, 1, 0x41), R(list, 1, 0x41),            // position 0: compare
                       R(A + 1, 1, 0x41), R(list + 1, 1, 0x42),                   // ... differs at 1
                       R(A + 1, 1, 0x41), R(A + 1, 1, 0x41), R(list, 1, 0x41),    // position 1
                       R(A + 2, 1, 0x42), R(list + 1, 1, 0x42),                   // ... a match
                       R(A + 2, 1, 0x42),                                         // position 2: first byte only
                   }));
    // The list buffer is the command's own: freed before it returns.
    EXPECT_EQ(dos16m_test::live_descriptors(), windows_before);
}

TEST_F(MemBus, BreakEndsALongCompareOrSearch) {
    // A range whose end lies below its start is nearly 4 GB long; with the
    // break flag up neither command starts on it.
    cntrlCFlag = 1;
    char cargs[] = "20000 10000 30000";
    cmd_start_ptr = cmd_ptr = cargs;
    compare();
    EXPECT_TRUE(cycles().empty());
    char sargs[] = "20000 10000 1 2 3";
    cmd_start_ptr = cmd_ptr = sargs;
    testing::internal::CaptureStdout();
    search();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_LE(cycles().size(), 1u);  // at most the list's own first byte
}

// --- ports -----------------------------------------------------------------

TEST_F(MemBus, EachPortElementIsOnePortCycle) {
    struct {
        const char* cmd;
        std::vector<Cyc> want;
    } cases[] = {
        {"ib 60 l 4", {R(0x60, 1, 0), R(0x61, 1, 0), R(0x62, 1, 0), R(0x63, 1, 0)}},
        {"iw 3f8 l 3", {R(0x3F8, 2, 0), R(0x3FA, 2, 0)}},
        {"il cf8", {R(0xCF8, 4, 0)}},
        {"ib fffe l 4", {R(0xFFFE, 1, 0), R(0xFFFF, 1, 0), R(0x0, 1, 0), R(0x1, 1, 0)}},
        {"ob 80 1ff", {W(0x80, 1, 0xFF)}},
        {"ow 10080 1234", {W(0x80, 2, 0x1234)}},
        {"ol 80 12345678", {W(0x80, 4, 0x12345678)}},
        {"ob 80", {}},
    };
    for (auto& c : cases) {
        run(c.cmd);
        std::vector<Cyc> got = cycles(Space::Io);
        for (Cyc& g : got)
            if (!g.write) g.value = 0;  // what unclaimed ports answer is the machine's affair
        EXPECT_EQ(got, c.want) << c.cmd;
        EXPECT_TRUE(cycles(Space::Mem).empty()) << c.cmd;
    }
}

}  // namespace
