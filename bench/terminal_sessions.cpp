// The terminal sessions of the program rows (see terminal_sessions.h).
#include "bench/terminal_sessions.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

namespace {

using clock_type = std::chrono::steady_clock;

const std::string PAGER = "More (q to stop, other char for more)...";

// Keys typed before the line editor has put the terminal in raw mode would
// be taken as a key waiting, which stops a display at once; so the first
// line waits this long after the first prompt.  Later prompts come from the
// editor itself, which is reading already.
constexpr auto FIRST_KEYS_DELAY = std::chrono::milliseconds(150);

// Only the end of the screen matters (the pager prompt or the command
// prompt that ends it); the rest is dropped once this much has piled up.
constexpr size_t KEEP_LIMIT = 1 << 16;
constexpr size_t KEEP_TAIL = 256;

enum class phase { to_prompt, before_keys, typing, quitting, ended };

struct session {
    const session_plan* plan = nullptr;
    session_figures figures;
    pid_t pid = -1;
    int master = -1;
    phase at = phase::to_prompt;
    clock_type::time_point launched, keys_at;
    std::string seen;         // the screen's recent output
    size_t pager_from = 0;    // pager prompts before this are answered
    size_t typed_at = 0;      // where the output stood when the last line was typed
    int typed = 0;            // lines typed so far
    size_t total_seen = 0;
};

bool send(session& s, const std::string& keys) {
    return write(s.master, keys.data(), keys.size()) == ssize_t(keys.size());
}

// The next line, or q when all are typed.
bool type_next(session& s) {
    s.typed_at = s.pager_from = s.seen.size();
    if (s.typed < s.plan->count) {
        ++s.typed;
        s.at = phase::typing;
        return send(s, s.plan->line + "\r");
    }
    s.at = phase::quitting;
    return send(s, "q\r");
}

void launch(session& s) {
    s.launched = clock_type::now();
    s.pid = forkpty(&s.master, nullptr, nullptr, nullptr);
    if (s.pid == 0) {
        unsetenv("MON");
        unsetenv("KAVRIN_MACHINE");
        setenv("TERM", "xterm", 1);
        setenv("KAVRIN_VXD_LOG", "/dev/null", 1);  // no driver log left where the bench runs
        execl(s.plan->program.c_str(), s.plan->program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    if (s.pid < 0) s.at = phase::ended;
}

// What the program has just written: answer the pager, and type the next
// line at a prompt that ends a command's output.
bool take_output(session& s, const char* data, size_t n) {
    s.seen.append(data, n);
    s.total_seen += n;
    if (s.at == phase::to_prompt) {
        if (s.seen.find('&') == std::string::npos) return true;
        s.figures.to_prompt = std::chrono::duration<double>(clock_type::now() - s.launched).count();
        s.keys_at = clock_type::now() + FIRST_KEYS_DELAY;
        s.at = phase::before_keys;
        return true;
    }
    if (s.at != phase::typing) return true;
    for (size_t at; (at = s.seen.find(PAGER, s.pager_from)) != std::string::npos;) {
        s.pager_from = at + 1;
        ++s.figures.pager_replies;
        if (!send(s, " ")) return false;
    }
    // Every whole pager prompt is answered; only one cut off at the end of
    // this read may still be completed by the next.
    if (s.seen.size() >= PAGER.size()) s.pager_from = std::max(s.pager_from, s.seen.size() - PAGER.size() + 1);
    if (s.seen.size() > KEEP_LIMIT) {
        size_t cut = s.seen.size() - KEEP_TAIL;
        s.seen.erase(0, cut);
        s.pager_from = s.pager_from > cut ? s.pager_from - cut : 0;
        s.typed_at = s.typed_at > cut ? s.typed_at - cut : 0;
    }
    // The prompt behind the echo of the typed line is the command's end.
    bool at_prompt = s.seen.size() > s.typed_at + s.plan->line.size() &&
                     s.seen.compare(s.seen.size() - 2, 2, "\n&") == 0;
    return at_prompt ? type_next(s) : true;
}

// The terminal has hung up (the program is ending, or has ended), or the
// session is given up.  A program that was not told to quit is stopped
// first, so the wait cannot hang on one still reading its keys.
void finish(session& s) {
    int status = 0;
    rusage ru{};
    bool quit = s.at == phase::quitting;
    if (!quit) kill(s.pid, SIGKILL);
    wait4(s.pid, &status, 0, &ru);
    close(s.master);
    s.master = -1;
    s.at = phase::ended;
    s.figures.ok = quit && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    s.figures.user = double(ru.ru_utime.tv_sec) + double(ru.ru_utime.tv_usec) / 1e6;
    s.figures.system = double(ru.ru_stime.tv_sec) + double(ru.ru_stime.tv_usec) / 1e6;
    // KAVRIN_BENCH_DEBUG shows how each session ended and the end of its screen.
    if (std::getenv("KAVRIN_BENCH_DEBUG"))
        std::fprintf(stderr, "%s x%d: status %x, %d lines typed, %d pager replies, %zu bytes, tail %s\n",
                     s.plan->line.c_str(), s.plan->count, status, s.typed, s.figures.pager_replies,
                     s.total_seen, s.seen.substr(s.seen.size() > 120 ? s.seen.size() - 120 : 0).c_str());
}

// One session from its first prompt to its end, or to the deadline, when
// it is stopped and counts as failed.
void drive(session& s, clock_type::time_point deadline) {
    while (s.at != phase::ended && clock_type::now() < deadline) {
        int wait_ms = 100;
        if (s.at == phase::before_keys) {
            auto now = clock_type::now();
            if (now >= s.keys_at) {
                if (!type_next(s)) kill(s.pid, SIGKILL);
            } else {
                wait_ms = int(std::chrono::duration_cast<std::chrono::milliseconds>(s.keys_at - now).count()) + 1;
            }
        }
        pollfd p{s.master, POLLIN, 0};
        if (poll(&p, 1, wait_ms) <= 0) continue;
        char buf[65536];
        ssize_t n = read(s.master, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            finish(s);
            return;
        }
        if (!take_output(s, buf, size_t(n))) kill(s.pid, SIGKILL);
    }
    if (s.at == phase::ended) return;
    kill(s.pid, SIGKILL);
    finish(s);
}

}  // namespace

std::vector<session_figures> run_terminal_sessions(const std::vector<session_plan>& plans, double limit_s) {
    // All are launched before any reader thread starts: a child forked
    // while other threads run could find a lock of the C library held.
    std::vector<session> sessions(plans.size());
    for (size_t i = 0; i < plans.size(); ++i) {
        sessions[i].plan = &plans[i];
        launch(sessions[i]);
    }
    auto deadline = clock_type::now() + std::chrono::duration_cast<clock_type::duration>(
                                            std::chrono::duration<double>(limit_s));
    // A reader of its own for each terminal: one reader for all of them
    // drains each terminal late and in large pieces, which made the
    // programs' kernel side of the terminal a third dearer and shifted part
    // of their time from user to system.
    std::vector<std::thread> readers;
    for (session& s : sessions)
        if (s.at != phase::ended) readers.emplace_back(drive, std::ref(s), deadline);
    for (std::thread& t : readers) t.join();
    std::vector<session_figures> out;
    for (const session& s : sessions) out.push_back(s.figures);
    return out;
}

session_figures run_without_terminal(const session_plan& plan, double limit_s) {
    session_figures f;
    int keys[2];
    if (pipe(keys) != 0) return f;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(keys[0], 0);
        int null_fd = open("/dev/null", O_WRONLY);
        dup2(null_fd, 1);
        dup2(null_fd, 2);
        close(null_fd);
        close(keys[0]);
        close(keys[1]);
        unsetenv("MON");
        unsetenv("KAVRIN_MACHINE");
        setenv("KAVRIN_VXD_LOG", "/dev/null", 1);
        execl(plan.program.c_str(), plan.program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(keys[0]);
    if (pid < 0) {
        close(keys[1]);
        return f;
    }
    std::string script;
    for (int i = 0; i < plan.count; ++i) script += plan.line + "\r";
    script += "q\r";
    bool written = write(keys[1], script.data(), script.size()) == ssize_t(script.size());
    close(keys[1]);
    auto deadline = clock_type::now() + std::chrono::duration_cast<clock_type::duration>(
                                            std::chrono::duration<double>(limit_s));
    int status = 0;
    rusage ru{};
    pid_t done = 0;
    while ((done = wait4(pid, &status, WNOHANG, &ru)) == 0 && clock_type::now() < deadline) usleep(5000);
    if (done == 0) {
        kill(pid, SIGKILL);
        wait4(pid, &status, 0, &ru);
        return f;
    }
    f.ok = written && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    f.user = double(ru.ru_utime.tv_sec) + double(ru.ru_utime.tv_usec) / 1e6;
    f.system = double(ru.ru_stime.tv_sec) + double(ru.ru_stime.tv_usec) / 1e6;
    return f;
}
