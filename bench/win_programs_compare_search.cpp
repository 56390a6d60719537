// The compare and search commands over 1 MiB, run by the two programs
// themselves: build/kavrin (windows as descriptors) and build/kavrinwin
// (windows as driver mappings, one DeviceIoControl per map and per release)
// in the same run, each time as a fresh process with the command piped in.
// A run of "q" alone is measured too, so that start-up can be told from the
// command.  The kavrinwin benchmarks report, as the counter "x_kavrin", how
// many times the kavrin time of the same command theirs is (of the mean
// runs), and as "x_kavrin_least" the same of the fastest runs.
//
// KAVRIN_BIN and KAVRINWIN_BIN name the programs; by default they are looked
// for in the directory above this benchmark's (build/).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <string>

#include "bench/program_path.h"
#include "bench/run_piped.h"

namespace {

// The programs' own settings are not the caller's: no MON, the default
// machine, and the driver's debug lines thrown away.
void clean_environment() {
    unsetenv("MON");
    unsetenv("KAVRIN_MACHINE");
    setenv("KAVRIN_VXD_LOG", "/dev/null", 1);
}

double run_once(const std::string& program, const std::string& input) {
    return run_piped(program, input, clean_environment);
}

// Seconds per run of each (program, input), the mean and the least, for the
// ratios: the least is the figure least disturbed by the rest of the machine.
struct run_times {
    double mean = 0, least = 0;
};
std::map<std::string, run_times>& times() {
    static std::map<std::string, run_times> m;
    return m;
}

void run_program(benchmark::State& state, const char* env, const char* name, const char* line) {
    const std::string program = program_path(env, name);
    const std::string input = std::string(line) + "\nq\n";
    double total = 0, least = 0;
    for (auto _ : state) {
        double s = run_once(program, input);
        if (s < 0) {
            state.SkipWithError(("could not run " + program).c_str());
            return;
        }
        state.SetIterationTime(s);
        total += s;
        if (least == 0 || s < least) least = s;
    }
    const run_times mine{total / double(state.iterations()), least};
    times()[std::string(name) + "|" + line] = mine;
    auto other = times().find(std::string("kavrin|") + line);
    if (std::string(name) == "kavrinwin" && other != times().end() && other->second.least > 0) {
        state.counters["x_kavrin"] = mine.mean / other->second.mean;
        state.counters["x_kavrin_least"] = mine.least / other->second.least;
    }
}

constexpr const char* COMPARE = "c 100000 l 100000 200000";
constexpr const char* SEARCH = "s 100000 l 100000 1 2 3";
constexpr const char* NOTHING = "";

void BM_Kavrin_StartOnly(benchmark::State& s) { run_program(s, "KAVRIN_BIN", "kavrin", NOTHING); }
void BM_Kavrinwin_StartOnly(benchmark::State& s) {
    run_program(s, "KAVRINWIN_BIN", "kavrinwin", NOTHING);
}
void BM_Kavrin_Compare_1MiB(benchmark::State& s) { run_program(s, "KAVRIN_BIN", "kavrin", COMPARE); }
void BM_Kavrinwin_Compare_1MiB(benchmark::State& s) {
    run_program(s, "KAVRINWIN_BIN", "kavrinwin", COMPARE);
}
void BM_Kavrin_Search_1MiB(benchmark::State& s) { run_program(s, "KAVRIN_BIN", "kavrin", SEARCH); }
void BM_Kavrinwin_Search_1MiB(benchmark::State& s) {
    run_program(s, "KAVRINWIN_BIN", "kavrinwin", SEARCH);
}

// Each kavrinwin benchmark follows its kavrin twin, so the ratio is of the
// same run.
BENCHMARK(BM_Kavrin_StartOnly)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Kavrinwin_StartOnly)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Kavrin_Compare_1MiB)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Kavrinwin_Compare_1MiB)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Kavrin_Search_1MiB)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Kavrinwin_Search_1MiB)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);

}  // namespace
