// The program figures of the bench table: start-up of build/kavrin and
// build/kavrinwin (the wall time from launch to the first prompt, started in
// turn with a program that only prompts, for the ratio), and d of
// 64 KiB typed at each through a pseudo-terminal, with every pager prompt
// answered.
//
// The d figure is the program's own user CPU time (from wait4), so the
// terminal's work (the kernel's side of the pseudo-terminal, and the reading
// and answering of the screen here) stays out of it.  The kernel splits a
// process's exact CPU time into user and system by sampling at its timer
// tick (4 ms at 250 Hz), and one d is a handful of ticks, so one run's user
// time can be off by half the figure; the figure is therefore the mean over
// many terminal sessions, each typing d once.  They run side by side: a d
// spends some ten seconds of wall time in the pager's waits for the reply
// and well under a tenth of a second on the processor.  Each terminal has a
// reader of its own, so it is drained as promptly as a lone one.  Side by
// side, a session's user time comes out some 20% lower than a lone
// session's (sampled every 100 us with perf: 15 ms against 17-20 ms per
// session), most likely because the other copies of the program keep its
// code and data warm in the caches across the pager's waits; the row
// measures d with the program warm in that sense.  As many
// sessions typing a cheap line of the same length (a one-byte display) give
// the share of the start-up, the prompt and the line editor, which is taken
// off.  The loop beside d is the plain loop making one display's cycles on
// a fresh simulated PC (direct_loops.h; report_commands.cpp times it in
// turn with the command itself).
//
// KAVRIN_BENCH_CHECK adds reference counters to the d rows: the exact CPU
// time (user and system) of the same terminal sessions, and the user and
// exact CPU time of d run with no terminal (lines from a pipe, output to
// /dev/null), each per d with the start-up's share taken off.
//
// KAVRIN_BIN and KAVRINWIN_BIN name the programs; by default they are looked
// for in the directory above this benchmark's (build/).
#include <benchmark/benchmark.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/interleaved_pair.h"
#include "bench/program_path.h"
#include "bench/terminal_sessions.h"

double report_dump_loop_ms(double* cycles);

namespace {

const std::string D_64K = "db 100000 l 10000";
// The same length as D_64K, so the line editor's echo is the same work.
const std::string D_1 = "db 100000 l 00001";

// Sessions of each kind per d row: those typing d, and those typing the
// cheap line (run first, on their own: they end within half a second).  A
// cheap session is a tick or none, so its mean needs as many sessions as
// d's; with these the sampling error of the figure is some 5%.
// KAVRIN_BENCH_SESSIONS sets a smaller count for both, for a quick look or
// a run under the sanitizers.
constexpr int SESSIONS = 160;
// Time allowed for one batch of sessions: a d of 64 KiB answers some two
// hundred pager prompts at up to 50 ms each.
constexpr double SESSION_LIMIT_S = 60;
// Lines of the run with no terminal: it never waits, so many are cheap.
constexpr int NO_TERMINAL_LINES = 20;
constexpr int LOOP_MEASUREMENTS = 8;

size_t session_count() {
    const char* e = std::getenv("KAVRIN_BENCH_SESSIONS");
    int n = e ? std::atoi(e) : SESSIONS;
    return size_t(n >= 1 && n <= SESSIONS ? n : SESSIONS);
}

bool usable(benchmark::State& state, const std::string& program) {
    if (access(program.c_str(), X_OK) == 0) return true;
    state.SkipWithError(("no " + program).c_str());
    return false;
}

// The program that only prompts, beside this benchmark.
std::string trivial_program() {
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "kavrin_bench_prompt";
    std::string dir(self, size_t(n));
    return dir.substr(0, dir.rfind('/') + 1) + "kavrin_bench_prompt";
}

// The program's time from launch to its first prompt, started in turn with
// a program that only prompts, on a terminal the same way: the ratio is how
// many times a bare process start the program's start-up is.
void start_row(benchmark::State& state, const char* env, const char* name) {
    const std::string program = program_path(env, name);
    const std::string trivial = trivial_program();
    if (!usable(state, program) || !usable(state, trivial)) return;
    auto to_prompt = [](const std::string& p) {
        session_figures f = run_terminal_sessions({session_plan{p, "", 0}}, SESSION_LIMIT_S).front();
        return f.ok ? f.to_prompt : -1.0;
    };
    interleaved_pair pair;
    for (auto _ : state) {
        double mine = 0, bare = 0;
        pair.run([&] { return mine = to_prompt(program); }, [&] { return bare = to_prompt(trivial); });
        if (mine < 0 || bare < 0) {
            state.SkipWithError(("could not run " + (mine < 0 ? program : trivial)).c_str());
            return;
        }
        state.SetIterationTime(mine);
    }
    pair.report(state, "bare_start");
}

struct mean_cpu {
    double user = 0, exact = 0;  // seconds per session
};

// The mean CPU time of a batch's sessions; false if any of them did not end
// well.
bool mean_of(const std::vector<session_figures>& f, mean_cpu* m) {
    for (const session_figures& s : f) {
        if (!s.ok) return false;
        m->user += s.user;
        m->exact += s.user + s.system;
    }
    m->user /= double(f.size());
    m->exact /= double(f.size());
    return true;
}

// Per d and in milliseconds, the reference figures with no terminal.
bool without_terminal(const std::string& program, double* user_ms, double* exact_ms) {
    session_figures d = run_without_terminal({program, D_64K, NO_TERMINAL_LINES}, SESSION_LIMIT_S);
    session_figures cheap = run_without_terminal({program, D_1, NO_TERMINAL_LINES}, SESSION_LIMIT_S);
    if (!d.ok || !cheap.ok) return false;
    *user_ms = 1000.0 * (d.user - cheap.user) / NO_TERMINAL_LINES;
    *exact_ms = 1000.0 * ((d.user + d.system) - (cheap.user + cheap.system)) / NO_TERMINAL_LINES;
    return true;
}

// The plain loop's time for one d is the least of a few measurements, half
// of them before the sessions and half after, each on another of the
// processors this process may use: a processor that shares its core with
// other work (a virtual machine's, say) stays slow for seconds at a time
// and would otherwise set the ratio.
void measure_loop(int first, std::vector<double>* loops, double* cycles) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    bool pinned = sched_getaffinity(0, sizeof allowed, &allowed) == 0;
    std::vector<int> cpus;
    for (int c = 0; pinned && c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &allowed)) cpus.push_back(c);
    for (int i = first; i < first + LOOP_MEASUREMENTS / 2; ++i) {
        if (!cpus.empty()) {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(cpus[size_t(i) * cpus.size() / LOOP_MEASUREMENTS % cpus.size()], &one);
            sched_setaffinity(0, sizeof one, &one);
        }
        loops->push_back(report_dump_loop_ms(cycles));
    }
    if (pinned) sched_setaffinity(0, sizeof allowed, &allowed);
}

void terminal_d_row(benchmark::State& state, const char* env, const char* name) {
    const std::string program = program_path(env, name);
    if (!usable(state, program)) return;
    const std::vector<session_plan> d_plans(session_count(), session_plan{program, D_64K, 1});
    const std::vector<session_plan> cheap_plans(session_count(), session_plan{program, D_1, 1});
    double cycles = 0;
    std::vector<double> loops;
    measure_loop(0, &loops, &cycles);
    double user_ms = 0, exact_ms = 0;
    for (auto _ : state) {
        mean_cpu d, cheap;
        if (!mean_of(run_terminal_sessions(cheap_plans, SESSION_LIMIT_S), &cheap) ||
            !mean_of(run_terminal_sessions(d_plans, SESSION_LIMIT_S), &d)) {
            state.SkipWithError(("could not run " + program).c_str());
            return;
        }
        state.SetIterationTime(d.user - cheap.user);
        user_ms += 1000.0 * (d.user - cheap.user);
        exact_ms += 1000.0 * (d.exact - cheap.exact);
    }
    user_ms /= double(state.iterations());
    exact_ms /= double(state.iterations());
    measure_loop(LOOP_MEASUREMENTS / 2, &loops, &cycles);
    double loop_ms = *std::min_element(loops.begin(), loops.end());
    state.counters["less_start_ms"] = user_ms;
    state.counters["cycles"] = cycles;
    state.counters["loop_ms"] = loop_ms;
    state.counters["x_loop"] = loop_ms > 0 ? user_ms / loop_ms : 0;
    if (std::getenv("KAVRIN_BENCH_CHECK")) {
        double file_user_ms = 0, file_exact_ms = 0;
        if (without_terminal(program, &file_user_ms, &file_exact_ms)) {
            state.counters["file_user_ms"] = file_user_ms;
            state.counters["file_cpu_ms"] = file_exact_ms;
        }
        state.counters["cpu_ms"] = exact_ms;
    }
}

void BM_Table_start_kavrin(benchmark::State& s) { start_row(s, "KAVRIN_BIN", "kavrin"); }
void BM_Table_start_kavrinwin(benchmark::State& s) { start_row(s, "KAVRINWIN_BIN", "kavrinwin"); }
void BM_Table_pty_d_64KiB_kavrin(benchmark::State& s) { terminal_d_row(s, "KAVRIN_BIN", "kavrin"); }
void BM_Table_pty_d_64KiB_kavrinwin(benchmark::State& s) { terminal_d_row(s, "KAVRINWIN_BIN", "kavrinwin"); }

BENCHMARK(BM_Table_start_kavrin)->UseManualTime()->Iterations(9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Table_start_kavrinwin)->UseManualTime()->Iterations(9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Table_pty_d_64KiB_kavrin)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Table_pty_d_64KiB_kavrinwin)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
