// Each command of the table as a benchmark of its own, BM_<Command>Command_<size>,
// next to BM_<Command>BusLoop_<size>: the plain loop that makes the very
// same bus cycles by calling the simulated bus directly (direct_loops.h;
// the table's rows check that the traces agree).  The commands pay for a
// window per access (map, check, release), the per-element calls and the
// output; the ratio of a pair is what that costs.  Each runs as repetitions
// with their median and least: `make bench` runs them with Google
// Benchmark's random interleaving, so that command and loop repetitions
// alternate.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "bench/command_rows.h"

namespace {

double least(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

template <typename MakeLoop>
void command(benchmark::State& state, const char* line, MakeLoop, uint32_t bytes) {
    rows::start_monitor();
    {
        quiet_stdout q;
        for (auto _ : state) rows::run_line(line);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
}

template <typename MakeLoop>
void bus_loop(benchmark::State& state, const char* line, MakeLoop make_loop, uint32_t bytes) {
    rows::start_monitor();
    const rows::trace_t trace = rows::steady_cycles_of(line);
    auto loop = make_loop(sim::machine(), trace);
    for (auto _ : state) benchmark::DoNotOptimize(loop());
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
}

#define KAVRIN_PAIR(Name, Size, line, make_loop, bytes)                                      \
    void BM_##Name##Command_##Size(benchmark::State& s) { command(s, line, make_loop, bytes); } \
    void BM_##Name##BusLoop_##Size(benchmark::State& s) { bus_loop(s, line, make_loop, bytes); } \
    BENCHMARK(BM_##Name##Command_##Size)                                                      \
        ->Unit(benchmark::kMillisecond)                                                       \
        ->Repetitions(7)                                                                      \
        ->ComputeStatistics("min", least);                                                    \
    BENCHMARK(BM_##Name##BusLoop_##Size)                                                      \
        ->Unit(benchmark::kMillisecond)                                                       \
        ->Repetitions(7)                                                                      \
        ->ComputeStatistics("min", least);

KAVRIN_PAIR(Compare, 1MiB, rows::COMPARE_1MIB, rows::compare_loop, rows::MIB_1)
KAVRIN_PAIR(Search, 1MiB_3ByteList, rows::SEARCH_1MIB, rows::search_loop, rows::MIB_1)
KAVRIN_PAIR(Dump, 64KiB, rows::DUMP_64KIB, rows::dump_loop, rows::KIB_64)
KAVRIN_PAIR(Fill, 64KiB, rows::FILL_64KIB, rows::fill_loop, rows::KIB_64)
KAVRIN_PAIR(Move, 64KiB, rows::MOVE_64KIB, rows::move_loop<1>, rows::KIB_64)
KAVRIN_PAIR(ReadEeprom, 64Words, rows::READ_EEPROM, rows::eeprom_read_loop, 2 * rows::EEPROM_WORDS_SHOWN)
KAVRIN_PAIR(WriteEeprom, 64Words, rows::WRITE_EEPROM, rows::eeprom_write_loop, 2 * rows::EEPROM_WORDS_SHOWN)

}  // namespace
