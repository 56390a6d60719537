// The compare and search commands over 1 MiB, run by the two programs
// themselves: build/kavrin (windows as descriptors) and build/kavrinwin
// (windows as driver mappings, one DeviceIoControl per map and per release)
// run in turn, each time as a fresh process with the command piped in.  A
// run of "q" alone is measured too, so that start-up can be told from the
// command.
//
// KAVRIN_BIN and KAVRINWIN_BIN name the programs; by default they are looked
// for in the directory above this benchmark's (build/).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "bench/interleaved_pair.h"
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

// One row: kavrinwin and kavrin run in turn with the same input, each time
// as a fresh process; the counters give the median and least of each and
// how many times kavrin's time kavrinwin's is (x_kavrin of the medians,
// x_kavrin_least of the least).
void program_pair(benchmark::State& state, const char* line) {
    const std::string win = program_path("KAVRINWIN_BIN", "kavrinwin");
    const std::string dos = program_path("KAVRIN_BIN", "kavrin");
    const std::string input = std::string(line) + "\nq\n";
    interleaved_pair pair;
    for (auto _ : state) {
        double w = 0, d = 0;
        pair.run([&] { return w = run_once(win, input); }, [&] { return d = run_once(dos, input); });
        if (w < 0 || d < 0) {
            state.SkipWithError(("could not run " + (w < 0 ? win : dos)).c_str());
            return;
        }
        state.SetIterationTime(w);
    }
    pair.report(state, "kavrin");
}

constexpr const char* COMPARE = "c 100000 l 100000 200000";
constexpr const char* SEARCH = "s 100000 l 100000 1 2 3";
constexpr const char* NOTHING = "";

void BM_Kavrinwin_StartOnly(benchmark::State& s) { program_pair(s, NOTHING); }
void BM_Kavrinwin_Compare_1MiB(benchmark::State& s) { program_pair(s, COMPARE); }
void BM_Kavrinwin_Search_1MiB(benchmark::State& s) { program_pair(s, SEARCH); }

BENCHMARK(BM_Kavrinwin_StartOnly)->UseManualTime()->Iterations(9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Kavrinwin_Compare_1MiB)->UseManualTime()->Iterations(9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Kavrinwin_Search_1MiB)->UseManualTime()->Iterations(9)->Unit(benchmark::kMillisecond);

}  // namespace
