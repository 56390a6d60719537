// The program figures of the bench table: start-up of build/kavrin and
// build/kavrinwin (the wall time from launch to the first prompt), and d of
// 64 KiB typed at each through a pseudo-terminal, with every pager prompt
// answered.  The d figure is the program's own user CPU time (from wait4),
// so the terminal's work (the kernel's side of the pseudo-terminal) and the
// reading of the screen stay out of it; a run with no command gives the
// start-up's share, which is taken off.  The loop beside d is the same display's cycle trace replayed on a
// fresh simulated PC (report_commands.cpp does the same for the other
// commands).
//
// KAVRIN_BIN and KAVRINWIN_BIN name the programs; by default they are looked
// for in the directory above this benchmark's (build/).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "bench/program_path.h"

double report_loop_ms(const char* line, double* cycles);
double report_startup_loop_ms(double* cycles);

namespace {

const char* const PAGER = "More (q to stop, other char for more)...";

struct figures {
    double to_prompt = -1;  // wall seconds from launch to the first prompt
    double user_cpu = -1;   // the program's user CPU seconds for the whole run
};

// Runs the program on a pseudo-terminal: types the line at the first prompt,
// answers every pager prompt with a blank, then types q.  Negative figures
// when it did not end well (20 s at most).
figures run_on_terminal(const std::string& program, const std::string& line) {
    figures f;
    auto launched = std::chrono::steady_clock::now();
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) return f;
    if (pid == 0) {
        unsetenv("MON");
        unsetenv("KAVRIN_MACHINE");
        setenv("TERM", "xterm", 1);
        setenv("KAVRIN_VXD_LOG", "/dev/null", 1);  // no driver log left where the bench runs
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    std::string seen;
    size_t total_seen = 0;
    bool typed = false, quit = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    size_t pager_from = 0, typed_at = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char buf[65536];
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) break;  // the program has ended
        seen.append(buf, size_t(n));
        total_seen += size_t(n);
        if (!typed && seen.find('&') != std::string::npos) {
            f.to_prompt = std::chrono::duration<double>(std::chrono::steady_clock::now() - launched).count();
            // Keys typed before the editor has the terminal in raw mode would
            // be taken as a key waiting, which stops a display at once.
            usleep(150000);
            std::string keys = line + "\r";
            if (write(master, keys.data(), keys.size()) < 0) break;
            typed = true;
            pager_from = typed_at = seen.size();
            continue;  // the prompt just seen is the one the line was typed at
        }
        if (!typed) continue;
        for (size_t at; (at = seen.find(PAGER, pager_from)) != std::string::npos;) {
            pager_from = at + 1;
            if (write(master, " ", 1) < 0) break;
        }
        // Only the tail is kept: the prompt of the end is what matters.
        if (seen.size() > 1 << 20) {
            seen.erase(0, seen.size() - 4096);
            pager_from = seen.size() > 64 ? seen.size() - 64 : 0;
            typed_at = 0;
        }
        if (!quit && seen.size() > typed_at + line.size() && seen.compare(seen.size() - 2, 2, "\n&") == 0 &&
            seen.find(PAGER, pager_from) == std::string::npos) {
            if (write(master, "q\r", 2) < 0) break;
            quit = true;
        }
    }
    // The loop ends when the terminal hangs up (the program is ending) or at
    // the deadline; only then is a program still running killed.
    bool late = std::chrono::steady_clock::now() >= deadline;
    if (late) kill(pid, SIGKILL);
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    close(master);
    // KAVRIN_BENCH_DEBUG shows how each run ended and the end of its screen.
    if (std::getenv("KAVRIN_BENCH_DEBUG"))
        std::fprintf(stderr, "%s: status %x quit %d, %zu bytes, tail %s\n", line.c_str(), status, int(quit),
                     total_seen, seen.substr(seen.size() > 200 ? seen.size() - 200 : 0).c_str());
    if (late || !WIFEXITED(status)) return figures{};
    f.user_cpu = double(ru.ru_utime.tv_sec) + double(ru.ru_utime.tv_usec) / 1e6;
    return f;
}

std::map<std::string, double>& start_cpu() {
    static std::map<std::string, double> m;
    return m;
}

void program_row(benchmark::State& state, const char* env, const char* name, const std::string& line) {
    const std::string program = program_path(env, name);
    if (access(program.c_str(), X_OK) != 0) {
        state.SkipWithError(("no " + program).c_str());
        return;
    }
    double total = 0, cpu = 0;
    for (auto _ : state) {
        figures f = run_on_terminal(program, line);
        double s = line.empty() ? f.to_prompt : f.user_cpu;
        if (f.user_cpu < 0) {
            state.SkipWithError(("could not run " + program).c_str());
            return;
        }
        state.SetIterationTime(s);
        total += s;
        cpu += f.user_cpu;
    }
    double mean_cpu = cpu / double(state.iterations());
    if (line.empty()) {
        start_cpu()[name] = mean_cpu;
        // The bus part of the start-up, for the ratio: the bridge start-up's
        // cycles replayed (the program's start also loads the process and,
        // for kavrinwin, the driver).
        double cycles = 0;
        double loop_ms = report_startup_loop_ms(&cycles);
        double wall_ms = 1000.0 * total / double(state.iterations());
        state.counters["cycles"] = cycles;
        state.counters["loop_ms"] = loop_ms;
        state.counters["x_loop"] = loop_ms > 0 ? wall_ms / loop_ms : 0;
    } else if (start_cpu().count(name)) {
        double ms = 1000.0 * (mean_cpu - start_cpu()[name]);
        double cycles = 0;
        double loop_ms = report_loop_ms(line.c_str(), &cycles);
        state.counters["less_start_ms"] = ms;
        state.counters["cycles"] = cycles;
        state.counters["loop_ms"] = loop_ms;
        state.counters["x_loop"] = loop_ms > 0 ? ms / loop_ms : 0;
    }
}

const std::string D_64K = "db 100000 l 10000";

void BM_Table_start_kavrin(benchmark::State& s) { program_row(s, "KAVRIN_BIN", "kavrin", ""); }
void BM_Table_start_kavrinwin(benchmark::State& s) { program_row(s, "KAVRINWIN_BIN", "kavrinwin", ""); }
void BM_Table_pty_d_64KiB_kavrin(benchmark::State& s) { program_row(s, "KAVRIN_BIN", "kavrin", D_64K); }
void BM_Table_pty_d_64KiB_kavrinwin(benchmark::State& s) {
    program_row(s, "KAVRINWIN_BIN", "kavrinwin", D_64K);
}

// Start-up first, so the d rows can take it off.
BENCHMARK(BM_Table_start_kavrin)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Table_start_kavrinwin)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Table_pty_d_64KiB_kavrin)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Table_pty_d_64KiB_kavrinwin)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
