// The command figures of the bench table: each command run by the monitor
// body (DOS build) on the default simulated PC, next to a plain loop that
// makes the very same bus cycles directly on the machine.  The loop is the
// command's own cycle trace replayed, so the two make the same accesses by
// construction; the counters say how many cycles one command makes and how
// many times the loop's time the command takes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/quiet_stdout.h"
#include "hw/hw.h"
#include "pci/pci.h"
#include "platform/dos16m/dos16m_test.h"
#include "platform/sim/sim.h"
#include "shell/cmdlin.h"
#include "shell/mon.h"
#include "shell/scan.h"

namespace {

using clock_type = std::chrono::steady_clock;

using quiet = quiet_stdout;

int not_a_terminal() { return 0; }

// A monitor as after start-up, on a fresh default machine: the stores, the
// bridge start-up (host buffer, hbuf, the first TesselR3 selected).  A
// listing never waits at the pager.
void start_monitor() {
    static bool started = false;
    quiet q;
    if (started) AtExit();
    started = true;
    cl_is_terminal = not_a_terminal;
    sim::set_machine(sim::build_default_machine());
    dos16m_test::reset();
    mon_start_state();
    InitPci();
    sim::machine().trace_on(false);
}

void run_line(const char* text) {
    static char line[256];
    std::memset(line, 0, sizeof line);
    std::strncpy(line, text, sizeof line - 1);
    cmd_start_ptr = cmd_ptr = line;
    interp(line + sizeof line);
    quit_flag = 0;
    cntrlCFlag = 0;
}

std::vector<sim::Cycle> cycles_of(const char* line) {
    sim::Machine& m = sim::machine();
    m.clear_trace();
    m.trace_on(true);
    {
        quiet q;
        run_line(line);
    }
    m.trace_on(false);
    std::vector<sim::Cycle> t = m.trace();
    m.clear_trace();
    return t;
}

// The plain loop: every cycle of the trace, straight to the machine's bus.
uint32_t replay(sim::Machine& m, const std::vector<sim::Cycle>& t) {
    uint32_t sum = 0;
    for (const sim::Cycle& c : t) {
        if (c.space == sim::Space::Mem) {
            if (c.write) m.mem_write(c.addr, c.value, c.width);
            else sum += m.mem_read(c.addr, c.width);
        } else {
            if (c.write) m.io_write(uint16_t(c.addr), c.value, c.width);
            else sum += m.io_read(uint16_t(c.addr), c.width);
        }
    }
    return sum;
}

// One row: the command as the benchmark's timed loop; then its trace, and
// the trace replayed as often as the command ran.
void command_row(benchmark::State& state, const char* line) {
    start_monitor();
    sim::Machine& m = sim::machine();
    std::vector<sim::Cycle> trace = cycles_of(line);
    double command_s = 0;
    {
        quiet q;
        for (auto _ : state) {
            auto t0 = clock_type::now();
            run_line(line);
            command_s += std::chrono::duration<double>(clock_type::now() - t0).count();
        }
    }
    const int64_t runs = state.iterations();
    auto t0 = clock_type::now();
    for (int64_t i = 0; i < runs; ++i) benchmark::DoNotOptimize(replay(m, trace));
    double loop_s = std::chrono::duration<double>(clock_type::now() - t0).count();
    state.counters["cycles"] = double(trace.size());
    state.counters["loop_ms"] = 1000.0 * loop_s / double(runs);
    state.counters["x_loop"] = loop_s > 0 ? command_s / loop_s : 0;
}

}  // namespace

// For the program rows (report_programs.cpp): the milliseconds of the plain
// loop making the cycles of one run of the line, and how many cycles that is.
double report_loop_ms(const char* line, double* cycles) {
    start_monitor();
    sim::Machine& m = sim::machine();
    std::vector<sim::Cycle> trace = cycles_of(line);
    const int runs = 20;
    auto t0 = clock_type::now();
    for (int i = 0; i < runs; ++i) benchmark::DoNotOptimize(replay(m, trace));
    *cycles = double(trace.size());
    return 1000.0 * std::chrono::duration<double>(clock_type::now() - t0).count() / runs;
}

// The same for the bridge start-up (registry, host buffer, variables) on a
// machine that has just been powered on.
double report_startup_loop_ms(double* cycles) {
    start_monitor();
    AtExit();
    sim::set_machine(sim::build_default_machine());
    dos16m_test::reset();
    sim::Machine& m = sim::machine();
    m.clear_trace();
    m.trace_on(true);
    {
        quiet q;
        mon_start_state();
        InitPci();
    }
    m.trace_on(false);
    std::vector<sim::Cycle> trace = m.trace();
    m.clear_trace();
    const int runs = 20;
    auto t0 = clock_type::now();
    for (int i = 0; i < runs; ++i) benchmark::DoNotOptimize(replay(m, trace));
    *cycles = double(trace.size());
    return 1000.0 * std::chrono::duration<double>(clock_type::now() - t0).count() / runs;
}

namespace {

void BM_Table_d_64KiB(benchmark::State& s) { command_row(s, "db 100000 l 10000"); }
void BM_Table_c_1MiB(benchmark::State& s) { command_row(s, "c 100000 l 100000 200000"); }
void BM_Table_s_1MiB(benchmark::State& s) { command_row(s, "s 100000 l 100000 1 2 3"); }
void BM_Table_f_64KiB(benchmark::State& s) { command_row(s, "f 100000 l 10000 5a"); }
void BM_Table_m_64KiB(benchmark::State& s) { command_row(s, "m 100000 l 10000 200000"); }
void BM_Table_mw_64KiB(benchmark::State& s) { command_row(s, "mw 100000 l 10000 200000"); }
void BM_Table_ml_64KiB(benchmark::State& s) { command_row(s, "ml 100000 l 10000 200000"); }
void BM_Table_re_64words(benchmark::State& s) { command_row(s, "re hbuf l 40"); }
void BM_Table_we_64words(benchmark::State& s) { command_row(s, "we hbuf l 40"); }
void BM_Table_regdevs(benchmark::State& s) { command_row(s, "regdevs"); }

BENCHMARK(BM_Table_d_64KiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Table_c_1MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Table_s_1MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Table_f_64KiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Table_m_64KiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Table_mw_64KiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Table_ml_64KiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Table_re_64words)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Table_we_64words)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Table_regdevs)->Unit(benchmark::kMillisecond);

}  // namespace
