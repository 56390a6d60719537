// The compare and search commands over 1 MiB of RAM, each next to a plain
// loop that makes the very same bus accesses by calling the simulated bus
// directly.  The commands pay for a window per access (map, check, release);
// the ratio of the pairs is what that costs.
#include <benchmark/benchmark.h>

#include <cstring>

#include "mem/memcmds.h"
#include "platform/dos16m/dos16m_test.h"
#include "platform/sim/sim.h"
#include "shell/mon.h"
#include "shell/scan.h"

namespace {

constexpr uint32_t SRC = 0x100000;
constexpr uint32_t DST = 0x200000;
constexpr uint32_t LEN = 0x100000;  // 1 MiB

// A fresh default machine with the trace off; both ranges zero, so compare
// finds no difference and the search list 1 2 3 never matches.
sim::Machine& fresh_machine() {
    static bool stores = false;
    if (!stores) {
        mon_start_state();
        stores = true;
    }
    sim::set_machine(sim::build_default_machine());
    dos16m_test::reset();
    sim::Machine& m = sim::machine();
    m.trace_on(false);
    std::memset(m.ram_host(SRC), 0, LEN);
    std::memset(m.ram_host(DST), 0, LEN);
    return m;
}

void run_handler(void (*handler)(), const char* args) {
    static char line[256];
    std::strncpy(line, args, sizeof line - 1);
    cmd_start_ptr = cmd_ptr = line;
    handler();
}

void BM_CompareCommand_1MiB(benchmark::State& state) {
    fresh_machine();
    for (auto _ : state) run_handler(compare, "100000 l 100000 200000");
    state.SetBytesProcessed(int64_t(state.iterations()) * LEN);
}

void BM_CompareBusLoop_1MiB(benchmark::State& state) {
    sim::Machine& m = fresh_machine();
    for (auto _ : state) {
        uint32_t differ = 0;
        for (uint32_t i = 0; i < LEN; ++i) {
            uint32_t a = m.mem_read(SRC + i, 1);
            uint32_t b = m.mem_read(DST + i, 1);
            differ += a != b;
        }
        benchmark::DoNotOptimize(differ);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * LEN);
}

void BM_SearchCommand_1MiB_3ByteList(benchmark::State& state) {
    fresh_machine();
    for (auto _ : state) run_handler(search, "100000 l 100000 1 2 3");
    state.SetBytesProcessed(int64_t(state.iterations()) * LEN);
}

// The search's accesses: the list's first byte once, then the first byte at
// each position, and the rest of the list only where that byte matches.
void BM_SearchBusLoop_1MiB_3ByteList(benchmark::State& state) {
    sim::Machine& m = fresh_machine();
    const uint32_t list = DST;  // any RAM holding 1 2 3
    const uint8_t pattern[] = {1, 2, 3};
    std::memcpy(m.ram_host(list), pattern, 3);
    for (auto _ : state) {
        uint32_t found = 0;
        const uint32_t first = m.mem_read(list, 1);
        for (uint32_t p = SRC; p <= SRC + LEN - 3; ++p) {
            if (m.mem_read(p, 1) != first) continue;
            uint32_t k = 0;
            while (k < 3 && m.mem_read(p + k, 1) == m.mem_read(list + k, 1)) ++k;
            found += k == 3;
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * LEN);
}

BENCHMARK(BM_CompareCommand_1MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompareBusLoop_1MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchCommand_1MiB_3ByteList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchBusLoop_1MiB_3ByteList)->Unit(benchmark::kMillisecond);

}  // namespace
