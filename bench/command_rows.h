// The command rows of the bench table, for either build's body: a monitor
// started on a fresh default simulated PC, a command line run as the
// benchmark's repetitions, and beside it a plain loop (direct_loops.h) that
// makes the same cycles by calling the machine's bus directly, timed in turn
// with the command (interleaved_pair.h).  Before timing, the loop's cycle
// trace is compared with the command's, cycle by cycle and value by value:
// a row whose loop makes other cycles is reported as an error, not timed.
//
// The benchmark program that includes this defines start_realization(),
// which puts its realization's stand-ins back to their state at power-on on
// the machine just installed.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/direct_loops.h"
#include "bench/interleaved_pair.h"
#include "bench/quiet_stdout.h"
#include "expr/mac.h"
#include "expr/var.h"
#include "hw/hw.h"
#include "pci/pci.h"
#include "platform/sim/sim.h"
#include "shell/cmdlin.h"
#include "shell/mon.h"
#include "shell/scan.h"

void start_realization();

namespace rows {

inline int not_a_terminal() { return 0; }

// A monitor as after start-up: the stores, the bridge start-up (host
// buffer, hbuf, the first TesselR3 selected).  A listing never waits at the
// pager.
inline void start_monitor() {
    static bool started = false;
    quiet_stdout q;
    if (started) AtExit();
    started = true;
    cl_is_terminal = not_a_terminal;
    sim::set_machine(sim::build_default_machine());
    start_realization();
    mon_start_state();
    InitPci();
    sim::machine().trace_on(false);
}

inline void run_line(const char* text) {
    static char line[256];
    std::memset(line, 0, sizeof line);
    std::strncpy(line, text, sizeof line - 1);
    cmd_start_ptr = cmd_ptr = line;
    interp(line + sizeof line);
    quit_flag = 0;
    cntrlCFlag = 0;
}

template <typename F>
std::vector<sim::Cycle> cycles_of(F&& run) {
    sim::Machine& m = sim::machine();
    m.clear_trace();
    m.trace_on(true);
    {
        quiet_stdout q;
        run();
    }
    m.trace_on(false);
    std::vector<sim::Cycle> t = m.trace();
    m.clear_trace();
    return t;
}

// The cycles of a line run a second time: what the devices show depends on
// what the first run left (an EEPROM's chip select, say), and the timed
// repetitions all run after another.
inline std::vector<sim::Cycle> steady_cycles_of(const char* line) {
    cycles_of([&] { run_line(line); });
    return cycles_of([&] { run_line(line); });
}

inline bool same_cycle(const sim::Cycle& a, const sim::Cycle& b) {
    return a.space == b.space && a.addr == b.addr && a.width == b.width && a.write == b.write &&
           a.value == b.value;
}

// Empty when the traces are the same; else where they part.
inline std::string trace_difference(const std::vector<sim::Cycle>& command,
                                    const std::vector<sim::Cycle>& loop) {
    size_t i = 0;
    while (i < command.size() && i < loop.size() && same_cycle(command[i], loop[i])) ++i;
    if (i == command.size() && i == loop.size()) return "";
    char why[160];
    std::snprintf(why, sizeof why,
                  "the loop's cycles differ from the command's at cycle %zu of %zu (loop: %zu)", i,
                  command.size(), loop.size());
    return why;
}

// The plain loop of a row: made once the command's trace is known (for the
// few addresses that only the run tells, such as where the search list
// lies), then called once per repetition.
// A row with a limit is labelled with whether the median ratio keeps it.
template <typename MakeLoop>
void command_row(benchmark::State& state, const char* line, MakeLoop make_loop, double limit = 0) {
    start_monitor();
    sim::Machine& m = sim::machine();
    const std::vector<sim::Cycle> trace = steady_cycles_of(line);
    auto loop = make_loop(m, trace);
    const std::string why = trace_difference(trace, cycles_of([&] { benchmark::DoNotOptimize(loop()); }));
    if (!why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    interleaved_pair pair;
    {
        quiet_stdout q;
        for (auto _ : state)
            state.SetIterationTime(
                pair.run([&] { run_line(line); }, [&] { benchmark::DoNotOptimize(loop()); }));
    }
    state.counters["cycles"] = double(trace.size());
    pair.report(state, "loop");
    if (limit > 0) {
        char label[48];
        std::snprintf(label, sizeof label, "%s %gx the loop",
                      pair.x_median() <= limit ? "within" : "OVER", limit);
        state.SetLabel(label);
    }
}

// The plain loop that replays a trace, for a command whose cycles come from
// so many places (the firmware's scan of the buses, say) that a loop written
// by hand would be a second copy of them.
inline uint32_t replay(sim::Machine& m, const std::vector<sim::Cycle>& t) {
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

// Where the first cycle of the given space goes: the list's first byte of a
// search, the control register of an EEPROM command.
inline uint32_t first_address(const std::vector<sim::Cycle>& t, sim::Space space) {
    for (const sim::Cycle& c : t)
        if (c.space == space) return c.addr;
    return 0;
}

// The lines of the table and their loops.  c, s and d must stay within
// this many times their loops' time.
constexpr double RATIO_LIMIT = 3;

constexpr uint32_t SRC = 0x100000, DST = 0x200000;
constexpr uint32_t KIB_64 = 0x10000, MIB_1 = 0x100000;

constexpr const char* DUMP_64KIB = "db 100000 l 10000";
constexpr const char* COMPARE_1MIB = "c 100000 l 100000 200000";
constexpr const char* SEARCH_1MIB = "s 100000 l 100000 1 2 3";
constexpr const char* FILL_64KIB = "f 100000 l 10000 5a";
constexpr const char* MOVE_64KIB = "m 100000 l 10000 200000";
constexpr const char* MOVEW_64KIB = "mw 100000 l 10000 200000";
constexpr const char* MOVEL_64KIB = "ml 100000 l 10000 200000";
constexpr const char* READ_EEPROM = "re hbuf l 40";
constexpr const char* WRITE_EEPROM = "we hbuf l 40";
constexpr uint32_t EEPROM_WORDS_SHOWN = 0x40;

using trace_t = std::vector<sim::Cycle>;

inline auto dump_loop(sim::Machine& m, const trace_t&) {
    return [&m] { return direct::dump_bytes(m, SRC, KIB_64); };
}
inline auto compare_loop(sim::Machine& m, const trace_t&) {
    return [&m] { return direct::compare(m, SRC, DST, MIB_1); };
}
// The list lies in program memory that the command takes for itself: its
// first cycle reads the list's first byte.
inline auto search_loop(sim::Machine& m, const trace_t& t) {
    const uint32_t list = first_address(t, sim::Space::Mem);
    static const uint8_t bytes[] = {1, 2, 3};
    std::memcpy(m.ram_host(list), bytes, sizeof bytes);
    return [&m, list] { return direct::search(m, SRC, MIB_1, list, sizeof bytes); };
}
inline auto fill_loop(sim::Machine& m, const trace_t&) {
    return [&m] { return direct::fill_one(m, SRC, KIB_64, 0x5a); };
}
template <int Width>
auto move_loop(sim::Machine& m, const trace_t&) {
    return [&m] { return direct::move(m, SRC, DST, KIB_64, Width); };
}
// The selected chip (a TesselR3: its control register is at 0x6C), as the
// command's first configuration address names it.
inline direct::eeprom_site selected_chip(const trace_t& t) {
    uint32_t cf8 = 0;
    for (const sim::Cycle& c : t)
        if (c.space == sim::Space::Io && c.write && c.addr == 0xCF8) {
            cf8 = c.value;
            break;
        }
    return direct::eeprom_site{int(cf8 >> 16 & 0xFF), int(cf8 >> 8 & 0xFF), EepromCon()};
}
inline auto eeprom_read_loop(sim::Machine& m, const trace_t& t) {
    const direct::eeprom_site at = selected_chip(t);
    const uint32_t buf = pciHostBufPhys();
    return [&m, at, buf] { return direct::eeprom_read(m, at, buf, EEPROM_WORDS_SHOWN); };
}
inline auto eeprom_write_loop(sim::Machine& m, const trace_t& t) {
    const direct::eeprom_site at = selected_chip(t);
    const uint32_t buf = pciHostBufPhys();
    return [&m, at, buf] { return direct::eeprom_write(m, at, buf, EEPROM_WORDS_SHOWN); };
}
inline auto replay_loop(sim::Machine& m, const trace_t& t) {
    return [&m, t] { return replay(m, t); };
}

}  // namespace rows
