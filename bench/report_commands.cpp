// The command figures of the bench table: each command run by the monitor
// body (DOS build) on the default simulated PC, timed in turn with a plain
// loop that makes the very same bus cycles directly on the machine
// (command_rows.h).  The counters say how many cycles one command makes, the
// median and least milliseconds of each, and how many times the loop's time
// the command takes, of the medians (x_loop) and of the least (x_loop_least).
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "bench/command_rows.h"
#include "platform/dos16m/dos16m_test.h"

void start_realization() { dos16m_test::reset(); }

// For the program rows (report_programs.cpp): the milliseconds of the plain
// loop making the cycles of one d of 64 KiB, the least of a few runs, and
// how many cycles that is.  The same trace check as the table's rows: a
// loop that makes other cycles gives 0.
double report_dump_loop_ms(double* cycles) {
    rows::start_monitor();
    sim::Machine& m = sim::machine();
    const rows::trace_t trace = rows::steady_cycles_of(rows::DUMP_64KIB);
    auto loop = rows::dump_loop(m, trace);
    *cycles = double(trace.size());
    if (!rows::trace_difference(trace, rows::cycles_of([&] { benchmark::DoNotOptimize(loop()); })).empty())
        return 0;
    double least = 0;
    for (int i = 0; i < 5; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(loop());
        double ms = 1000.0 * std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (least == 0 || ms < least) least = ms;
    }
    return least;
}

namespace {

using rows::command_row;

void BM_Table_d_64KiB(benchmark::State& s) {
    command_row(s, rows::DUMP_64KIB, rows::dump_loop, rows::RATIO_LIMIT);
}
void BM_Table_c_1MiB(benchmark::State& s) {
    command_row(s, rows::COMPARE_1MIB, rows::compare_loop, rows::RATIO_LIMIT);
}
void BM_Table_s_1MiB(benchmark::State& s) {
    command_row(s, rows::SEARCH_1MIB, rows::search_loop, rows::RATIO_LIMIT);
}
void BM_Table_f_64KiB(benchmark::State& s) { command_row(s, rows::FILL_64KIB, rows::fill_loop); }
void BM_Table_m_64KiB(benchmark::State& s) { command_row(s, rows::MOVE_64KIB, rows::move_loop<1>); }
void BM_Table_mw_64KiB(benchmark::State& s) {
    command_row(s, rows::MOVEW_64KIB, rows::move_loop<2>);
}
void BM_Table_ml_64KiB(benchmark::State& s) {
    command_row(s, rows::MOVEL_64KIB, rows::move_loop<4>);
}
void BM_Table_re_64words(benchmark::State& s) {
    command_row(s, rows::READ_EEPROM, rows::eeprom_read_loop);
}
void BM_Table_we_64words(benchmark::State& s) {
    command_row(s, rows::WRITE_EEPROM, rows::eeprom_write_loop);
}
void BM_Table_regdevs(benchmark::State& s) { command_row(s, "regdevs", rows::replay_loop); }

// Repetitions of each row, command and loop in turn: enough for a median
// that one slow spell of a shared machine does not move.
constexpr int REPS = 15;

BENCHMARK(BM_Table_d_64KiB)->UseManualTime()->Iterations(REPS)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Table_c_1MiB)->UseManualTime()->Iterations(REPS)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Table_s_1MiB)->UseManualTime()->Iterations(REPS)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Table_f_64KiB)->UseManualTime()->Iterations(REPS)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Table_m_64KiB)->UseManualTime()->Iterations(REPS)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Table_mw_64KiB)->UseManualTime()->Iterations(REPS)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Table_ml_64KiB)->UseManualTime()->Iterations(REPS)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Table_re_64words)->UseManualTime()->Iterations(REPS)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Table_we_64words)->UseManualTime()->Iterations(REPS)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Table_regdevs)->UseManualTime()->Iterations(REPS)->Unit(benchmark::kMillisecond);

}  // namespace
