// The cycle log's lines against printf's, for runs of cycles that the
// golden sessions beside it seldom make: times whose digits carry or jump,
// shapes of cycle taking turns past what the log keeps, and a width and a
// port that no bus of the machine makes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/sim/recording.h"

namespace {

using sim::Cycle;
using sim::Space;

struct Timed {
    uint64_t ns;
    Cycle c;
    uint32_t config;
};

// What a file holds once its writer is done.
std::string contents(std::FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string s;
    char b[4096];
    for (size_t n; (n = std::fread(b, 1, sizeof b, f)) > 0;) s.append(b, n);
    return s;
}

// A cycle's line as printf makes it.
std::string printf_line(const Timed& t) {
    char b[128];
    const Cycle& c = t.c;
    const unsigned value = c.value & sim::width_mask(c.width);
    if (t.config != 0)
        std::snprintf(b, sizeof b, "%llu cfg %c %u %02x:%02x.%x:%02x %0*x\n", (unsigned long long)t.ns,
                      c.write ? 'w' : 'r', 8u * c.width, (t.config >> 16) & 0xFF, (t.config >> 11) & 0x1F,
                      (t.config >> 8) & 7, t.config & 0xFF, 2 * c.width, value);
    else
        std::snprintf(b, sizeof b, "%llu %s %c %u %0*x %0*x\n", (unsigned long long)t.ns,
                      c.space == Space::Mem ? "mem" : "io", c.write ? 'w' : 'r', 8u * c.width,
                      c.space == Space::Mem ? 8 : 4, c.addr, 2 * c.width, value);
    return b;
}

// Cycles one bus cycle apart from 0 ns past 100020 ns (every carry of the
// tens into the hundreds and up), each a turn of a dozen shapes of cycle:
// more than the log keeps, so some meet in a slot.  Then as long again in
// runs of one shape (as a dump's reads through one stretch), carries within
// the runs too, and then times that jump.
std::vector<Timed> log_run() {
    const Timed shapes[] = {
        {0, {Space::Mem, 0x100000, 1, false, 0x1234}, 0},
        {0, {Space::Mem, 0x100001, 1, false, 0xAB}, 0},
        {0, {Space::Mem, 0x1000FF, 1, false, 0}, 0},
        {0, {Space::Mem, 0x100100, 2, true, 0xBEEF}, 0},
        {0, {Space::Mem, 0xFFFFFFFC, 4, false, 0xFFFFFFFF}, 0},
        {0, {Space::Io, 0xCF8, 4, true, 0x80005814}, 0},
        {0, {Space::Io, 0xCFC, 2, false, 0x1001}, 0x80005814},
        {0, {Space::Io, 0xCFE, 1, true, 0x7F}, 0x80FFFF16},
        {0, {Space::Io, 0x106C, 4, false, 0x0E000000}, 0},
        {0, {Space::Io, 0x80, 1, true, 0}, 0},
        {0, {Space::Io, 0x12345, 2, false, 0x55AA}, 0},  // a port past 16 bits
        {0, {Space::Mem, 0x2000, 3, false, 0x123456}, 0},  // a width of 3 bytes
    };
    std::vector<Timed> run;
    uint64_t ns = 0;
    for (int i = 0; ns <= 100020; ++i, ns += sim::CYCLE_NS) {
        Timed t = shapes[i % 12];
        t.ns = ns;
        t.c.value += uint32_t(i);
        if (t.config == 0 && t.c.space == Space::Mem) t.c.addr += uint32_t(i % 3);
        run.push_back(t);
    }
    for (int i = 0; ns <= 200040; ++i, ns += sim::CYCLE_NS) {
        Timed t = shapes[i / 7 % 12];
        t.ns = ns;
        t.c.value += uint32_t(i);
        if (t.config == 0 && t.c.space == Space::Mem) t.c.addr += uint32_t(i % 7);
        run.push_back(t);
    }
    for (uint64_t jump : {5ull, 7ull, 1234567ull, 1234597ull, 90ull, 18446744073709551000ull}) {
        Timed t = shapes[jump % 12];
        t.ns = jump;
        run.push_back(t);
    }
    return run;
}

TEST(CycleLogText, EveryLineIsWhatPrintfMakes) {
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    std::string want;
    {
        sim::CycleLog log(f);
        for (const Timed& t : log_run()) {
            log.cycle(t.ns, t.c, t.config);
            want += printf_line(t);
        }
        log.out().flush();
    }
    const std::string got = contents(f);
    std::fclose(f);
    const size_t body = got.find("\n0 ");
    ASSERT_NE(body, std::string::npos);
    const std::string lines = got.substr(body + 1);
    size_t at = 0;
    while (at < want.size() && at < lines.size() && want[at] == lines[at]) ++at;
    const size_t from = want.rfind('\n', at == 0 ? 0 : at - 1);
    EXPECT_EQ(lines.size(), want.size());
    EXPECT_EQ(lines.substr(from + 1, 120), want.substr(from + 1, 120)) << "at byte " << at;
}

}  // namespace
