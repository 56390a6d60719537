// Running a program under a pseudo-terminal or a pipe, with bounded waits.
#include "tests/support/pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace kt {

namespace {

using clock_type = std::chrono::steady_clock;

// A passed deadline gives 0 and not a negative number, which poll would take as "wait for ever".
// Less than one whole millisecond left also counts as 0.
int ms_left(clock_type::time_point deadline) {
    auto d = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_type::now()).count();
    return d < 0 ? 0 : static_cast<int>(d);
}

// The environment for the child, built before fork so that the child only
// calls async-signal-safe functions.
std::vector<std::string> child_environment(const launch_options& opt) {
    std::vector<std::string> env;
    // "TERM=xterm" gives "TERM"; an entry without "=" counts as a name in full.
    auto name_of = [](const std::string& s) { return s.substr(0, s.find('=')); };
    auto dropped = [&](const std::string& name) {
        for (auto& u : opt.env_unset)
            if (u == name) return true;
        // An inherited variable that env_set also names is left out, so the child does not get two
        // entries with one name.
        for (auto& s : opt.env_set)
            if (name_of(s) == name) return true;
        return false;
    };
    for (char** e = environ; e && *e; ++e) {
        std::string s(*e);
        if (!dropped(name_of(s))) env.push_back(s);
    }
    // Added last and unfiltered, so env_set wins over env_unset: monitor_options unsets MON, yet a
    // test that pushes "MON=base 10" still passes it on.
    for (auto& s : opt.env_set) env.push_back(s);
    return env;
}

// The pointers lead into v's own strings, so v must outlive the result and stay unchanged until
// execve. The null at the end is the terminator execve needs.
std::vector<char*> c_strings(std::vector<std::string>& v) {
    std::vector<char*> out;
    for (auto& s : v) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// In the child: default signal handling and an empty mask, as a shell gives.
void reset_signals() {
    // Ignored signals and the blocked mask survive exec. run_piped leaves SIGPIPE ignored in the
    // test process, and a program started later would inherit that without this reset.
    for (int sig : {SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGPIPE, SIGCHLD, SIGTERM})
        signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Carries on after short writes and interrupts. On another error it gives up silently, so a caller
// notices only by the output that fails to come.
void write_all(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
}

}  // namespace

std::string kavrin_path() {
    if (const char* e = std::getenv("KAVRIN_BIN")) return e;
#ifdef KAVRIN_BIN_PATH
    return KAVRIN_BIN_PATH;
#else
    return "build/kavrin";
#endif
}

// An empty result means the build has no such program, and callers skip it. A variable that is set
// but empty gives the same result, even where a path was compiled in.
std::string kavrinwin_path() {
    if (const char* e = std::getenv("KAVRINWIN_BIN")) return e;
#ifdef KAVRINWIN_BIN_PATH
    return KAVRINWIN_BIN_PATH;
#else
    return "";
#endif
}

std::string kavrinlx_path() {
    if (const char* e = std::getenv("KAVRINLX_BIN")) return e;
#ifdef KAVRINLX_BIN_PATH
    return KAVRINLX_BIN_PATH;
#else
    return "";
#endif
}

launch_options monitor_options(const std::string& program) {
    launch_options o;
    o.argv = {program};
    // Taken out so that the tester's own settings don't reach the program; MON, for one, holds a
    // line that runs before the first prompt.
    o.env_unset = {"MON", "KAVRIN_MACHINE"};
    // The driver's log goes nowhere unless a test names a file: never into
    // the user's state directory.
    o.env_set = {"TERM=xterm", "KAVRIN_VXD_LOG=/dev/null"};
    return o;
}

// Replays the bytes on a page that has no width limit and does not scroll, so long lines stay
// whole and row is a valid index into lines throughout.
std::string render_screen(std::string_view raw) {
    std::vector<std::string> lines(1);
    size_t row = 0, col = 0;
    for (size_t i = 0; i < raw.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(raw[i]);
        if (c == 0x1b) {  // skip an escape sequence: ESC [ ... final byte
            if (i + 1 < raw.size() && raw[i + 1] == '[') {
                // Steps over ESC and "["; the inner loop then stops on the final byte and the
                // outer ++i passes it. For ESC [ 2 J it stops at J.
                i += 2;
                while (i < raw.size() && !(raw[i] >= 0x40 && raw[i] <= 0x7e)) ++i;
            } else {
                ++i;
            }
            continue;
        }
        if (c == '\b') {
            // Moves without erasing. In "ab\b \b" the column goes 2, 1, the blank overwrites b,
            // and it returns to 1; the trim below then leaves "a".
            if (col > 0) --col;
        } else if (c == '\r') {
            col = 0;
        } else if (c == '\n') {
            ++row;
            // A line feed also returns to column 0, so text reads the same with or without a
            // carriage return before it.
            col = 0;
            if (row == lines.size()) lines.emplace_back();
        } else if (c == '\a') {
        } else {
            std::string& l = lines[row];
            if (l.size() <= col) l.resize(col + 1, ' ');
            l[col++] = static_cast<char>(c);
        }
    }
    std::string out;
    for (size_t r = 0; r < lines.size(); ++r) {
        std::string l = lines[r];
        while (!l.empty() && l.back() == ' ') l.pop_back();
        if (r) out += '\n';
        out += l;
    }
    return out;
}

pty_session::~pty_session() {
    // Once the child has been reaped its number may belong to another process, so nothing is
    // killed after exited_ is set.
    if (pid_ > 0 && !exited_) {
        if (job_control_ && program_pid() != pid_) kill(program_pid(), SIGKILL);
        kill(pid_, SIGKILL);
        waitpid(pid_, &status_, 0);
    }
    if (master_ >= 0) close(master_);
    if (err_fd_ >= 0) close(err_fd_);
}

bool pty_session::start(const launch_options& opt) {
    if (opt.argv.empty()) {
        error_ = "no program";
        return false;
    }
    // O_NOCTTY keeps the terminal from becoming the test's own controlling terminal, and O_CLOEXEC
    // keeps the master out of the started program.
    int m = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m < 0 || grantpt(m) != 0 || unlockpt(m) != 0) {
        error_ = std::string("posix_openpt: ") + strerror(errno);
        if (m >= 0) close(m);
        return false;
    }
    std::string slave_name = ptsname(m);
    struct winsize ws{};
    ws.ws_row = opt.rows;
    ws.ws_col = opt.cols;
    // Set before the fork, so the program finds the right size from its first look.
    ioctl(m, TIOCSWINSZ, &ws);

    int err_pipe[2] = {-1, -1};
    if (opt.separate_stderr && pipe2(err_pipe, O_CLOEXEC) != 0) {
        error_ = "pipe failed";
        close(m);
        return false;
    }
    int exec_pipe[2];  // reports a failed exec; closed by a successful one
    if (pipe2(exec_pipe, O_CLOEXEC) != 0) {
        error_ = "pipe failed";
        close(m);
        return false;
    }

    std::vector<std::string> args = opt.argv, env = child_environment(opt);
    std::vector<char*> argv = c_strings(args), envp = c_strings(env);
    const char* cwd = opt.cwd.empty() ? nullptr : opt.cwd.c_str();

    pid_t pid = fork();
    if (pid < 0) {
        error_ = "fork failed";
        close(m);
        return false;
    }
    if (pid == 0) {
        reset_signals();
        // Only a session leader without a controlling terminal can take one, so this comes before
        // TIOCSCTTY. With it, a typed break key reaches the program as a signal.
        setsid();
        int s = open(slave_name.c_str(), O_RDWR);
        if (s < 0) _exit(127);
        ioctl(s, TIOCSCTTY, 0);
        dup2(s, 0);
        dup2(s, 1);
        dup2(opt.separate_stderr ? err_pipe[1] : s, 2);
        // If open returned 0, 1 or 2, the descriptor is itself a standard stream and must stay
        // open.
        if (s > 2) close(s);
        if (cwd && chdir(cwd) != 0) {
            int e = errno;
            // A bad working directory is reported through the same pipe as a failed exec, so start
            // fails with this errno in its message.
            write_all(exec_pipe[1], reinterpret_cast<const char*>(&e), sizeof e);
            _exit(127);
        }
        if (opt.job_control) {
            pid_t job = fork();
            if (job > 0) {
                // The stand-in shell: waits for the job and ends as it did.
                close(exec_pipe[1]);
                // Parent and job both set the group, so it exists whichever of them runs first.
                setpgid(job, job);
                int st = 0;
                while (waitpid(job, &st, 0) < 0 && errno == EINTR) {
                }
                // A death by signal becomes 128 plus its number, as shells report it: SIGKILL, 9,
                // gives 137.
                _exit(WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st));
            }
            if (job == 0) {
                setpgid(0, 0);
                // The new group is still in the background here, and tcsetpgrp from there raises
                // SIGTTOU, which would stop the job. The default returns before exec, since an
                // ignored signal would be inherited.
                signal(SIGTTOU, SIG_IGN);
                tcsetpgrp(0, getpid());
                signal(SIGTTOU, SIG_DFL);
            }
        }
        execve(argv[0], argv.data(), envp.data());
        int e = errno;
        write_all(exec_pipe[1], reinterpret_cast<const char*>(&e), sizeof e);
        _exit(127);
    }
    // With this end still open the read below would not see end of file after a successful exec,
    // and start would hang.
    close(exec_pipe[1]);
    int child_errno = 0;
    ssize_t n;
    do {
        // n is 0 when exec closed the pipe, and positive when the child sent its errno.
        n = read(exec_pipe[0], &child_errno, sizeof child_errno);
    } while (n < 0 && errno == EINTR);
    close(exec_pipe[0]);
    if (opt.separate_stderr) {
        close(err_pipe[1]);
        err_fd_ = err_pipe[0];
    }
    // Stored before the failure check, so that the destructor also closes the descriptors of a
    // failed start.
    master_ = m;
    pid_ = pid;
    job_control_ = opt.job_control;
    if (n > 0) {
        error_ = "cannot start " + opt.argv[0] + ": " + strerror(child_errno);
        waitpid(pid_, &status_, 0);
        exited_ = true;
        return false;
    }
    return true;
}

void pty_session::type(std::string_view keys) {
    if (master_ >= 0) write_all(master_, keys.data(), keys.size());
}

void pty_session::type_slowly(std::string_view keys, int pause_ms) {
    for (char c : keys) {
        type(std::string_view(&c, 1));
        pump(pause_ms);
        // pump returns as soon as output arrives, so the sleep is what guarantees the full pause
        // between keys.
        std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
    }
}

// Keeps the bytes unchanged in raw_ and turns CR LF into one newline in text_. A CR at the end of
// a chunk is held in pending_cr_ until the next byte: "a\r" followed by "\nb" gives "a\nb", while
// a lone CR is kept.
void pty_session::add_output(const char* p, size_t n) {
    raw_.append(p, n);
    for (size_t i = 0; i < n; ++i) {
        char c = p[i];
        if (pending_cr_) {
            pending_cr_ = false;
            if (c == '\n') {
                text_ += '\n';
                continue;
            }
            text_ += '\r';
        }
        if (c == '\r')
            pending_cr_ = true;
        else
            text_ += c;
    }
}

// Makes one wait and at most one read from each descriptor; callers loop. False means nothing was
// gained: the time ran out, or a stream ended.
bool pty_session::pump(int timeout_ms) {
    if (hung_up_ && err_fd_ < 0) return false;
    // poll skips a descriptor of -1; without that, a hung-up master would wake it at once each
    // time.
    struct pollfd fds[2] = {{hung_up_ ? -1 : master_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
    int nfds = err_fd_ >= 0 ? 2 : 1;
    int r = poll(fds, nfds, timeout_ms);
    if (r <= 0) return false;
    bool got = false;
    char buf[4096];
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
        ssize_t k = read(master_, buf, sizeof buf);
        if (k > 0) {
            add_output(buf, static_cast<size_t>(k));
            got = true;
        } else if (k < 0 && errno == EINTR) {
            // An interrupted read counts as progress, so settle doesn't mistake it for quiet.
            got = true;
        } else {
            // EIO: every slave descriptor closed (the program ended).  The
            // master stays open so that the terminal's settings can be read.
            hung_up_ = true;
        }
    }
    if (nfds == 2 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
        ssize_t k = read(err_fd_, buf, sizeof buf);
        if (k > 0) {
            err_.append(buf, static_cast<size_t>(k));
            got = true;
        } else if (k == 0) {
            close(err_fd_);
            err_fd_ = -1;
        }
    }
    return got;
}

// Returns the text between cursor_ and the needle and moves cursor_ past the needle. On failure
// cursor_ stays put, so the caller can still look at what came.
std::optional<std::string> pty_session::read_until(std::string_view needle, int timeout_ms) {
    auto deadline = clock_type::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        // Searches before waiting, from cursor_ each time, so text already buffered is found even
        // with no time left, and so is a needle split over two reads.
        size_t at = text_.find(needle, cursor_);
        if (at != std::string::npos) {
            std::string before = text_.substr(cursor_, at - cursor_);
            cursor_ = at + needle.size();
            return before;
        }
        int left = ms_left(deadline);
        if (left == 0 || hung_up_) return std::nullopt;
        pump(left);
    }
}

// Each arrival restarts the quiet period; max_ms bounds the wait for a program that keeps
// printing.
void pty_session::settle(int quiet_ms, int max_ms) {
    auto deadline = clock_type::now() + std::chrono::milliseconds(max_ms);
    while (ms_left(deadline) > 0 && !hung_up_) {
        if (!pump(std::min(quiet_ms, ms_left(deadline)))) break;
    }
}

bool pty_session::running() {
    if (pid_ <= 0 || exited_) return false;
    // Reaps the child and keeps its status for wait_exit; exited_ prevents a second waitpid on the
    // same number.
    if (waitpid(pid_, &status_, WNOHANG) == pid_) exited_ = true;
    return !exited_;
}

std::optional<int> pty_session::wait_exit(int timeout_ms) {
    auto deadline = clock_type::now() + std::chrono::milliseconds(timeout_ms);
    while (running()) {
        int left = ms_left(deadline);
        if (left == 0) return std::nullopt;
        // Reading while waiting keeps the program from blocking on a full terminal buffer before
        // it can end. After a hang-up pump may return at once, so a short sleep replaces it.
        if (!hung_up_)
            pump(std::min(left, 50));
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(left, 10)));
    }
    // Output written just before the end may still be in the terminal, so it is drained before
    // returning.
    while (!hung_up_ && pump(50)) {
    }
    return status_;
}

pid_t pty_session::program_pid() const {
    if (!job_control_ || master_ < 0) return pid_;
    // The job leads its own process group, so the foreground group's number is also the program's
    // pid.
    pid_t fg = tcgetpgrp(master_);
    return fg > 0 ? fg : pid_;
}

bool pty_session::stopped() const {
    std::ifstream f("/proc/" + std::to_string(program_pid()) + "/stat");
    std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // The command name stands in parentheses and may itself hold blanks or ")", so the last ")" is
    // the sure mark. The state letter follows after one blank.
    size_t close_paren = s.rfind(')');
    return close_paren != std::string::npos && close_paren + 2 < s.size() &&
           (s[close_paren + 2] == 'T' || s[close_paren + 2] == 't');
}

void pty_session::send_signal(int sig) {
    if (pid_ > 0 && !exited_) kill(program_pid(), sig);
}

std::string pty_session::stderr_text() {
    while (err_fd_ >= 0) {
        struct pollfd f{err_fd_, POLLIN, 0};
        // A zero timeout takes what has already arrived without waiting for more.
        if (poll(&f, 1, 0) <= 0) break;
        char buf[4096];
        ssize_t k = read(err_fd_, buf, sizeof buf);
        if (k <= 0) {
            close(err_fd_);
            err_fd_ = -1;
            break;
        }
        err_.append(buf, static_cast<size_t>(k));
    }
    return err_;
}

bool pty_session::terminal_cooked() const {
    struct termios t{};
    if (master_ < 0 || tcgetattr(master_, &t) != 0) return false;
    return (t.c_lflag & ICANON) && (t.c_lflag & ECHO);
}

void pty_session::make_cooked() {
    struct termios t{};
    // Settings read or changed through the master are those the program sees on its side.
    if (master_ < 0 || tcgetattr(master_, &t) != 0) return;
    t.c_lflag |= ICANON | ECHO;
    tcsetattr(master_, TCSANOW, &t);
}

long pty_session::cpu_ms() const { return cpu_ms_of(program_pid()); }

long pty_session::cpu_ms_of(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    size_t close_paren = s.rfind(')');
    if (close_paren == std::string::npos) return -1;
    std::istringstream in(s.substr(close_paren + 2));
    std::string field;
    long utime = 0, stime = 0;
    // After the command name: state is field 3; utime and stime are 14 and 15.
    for (int i = 3; i <= 15 && in >> field; ++i) {
        if (i == 14) utime = std::stol(field);
        if (i == 15) stime = std::stol(field);
    }
    // Clock ticks to milliseconds: at 100 ticks a second, 7 ticks give 70.
    return (utime + stime) * 1000 / sysconf(_SC_CLK_TCK);
}

piped_result run_piped(const launch_options& opt, std::string_view input, int timeout_ms) {
    piped_result res;
    int in_p[2], out_p[2], err_p[2];
    if (opt.argv.empty() || pipe2(in_p, O_CLOEXEC) || pipe2(out_p, O_CLOEXEC) || pipe2(err_p, O_CLOEXEC))
        return res;
    std::vector<std::string> args = opt.argv, env = child_environment(opt);
    std::vector<char*> argv = c_strings(args), envp = c_strings(env);
    const char* cwd = opt.cwd.empty() ? nullptr : opt.cwd.c_str();
    pid_t pid = fork();
    if (pid == 0) {
        reset_signals();
        setsid();  // no controlling terminal: the program sees pipes only
        dup2(in_p[0], 0);
        dup2(out_p[1], 1);
        dup2(err_p[1], 2);
        if (cwd && chdir(cwd) != 0) _exit(127);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    // The child's ends must be closed here, or the output pipes would not reach end of file when
    // the program ends.
    close(in_p[0]);
    close(out_p[1]);
    close(err_p[1]);
    if (pid < 0) {
        close(in_p[1]);
        close(out_p[0]);
        close(err_p[0]);
        return res;
    }
    // Writing the input and reading the output together keeps neither side
    // blocked on a full pipe.
    signal(SIGPIPE, SIG_IGN);
    size_t written = 0;
    int in_fd = in_p[1];
    if (input.empty()) {
        // The program sees end of input at once; the loop below closes this end only after a
        // write.
        close(in_fd);
        in_fd = -1;
    }
    int out_fd = out_p[0], err_fd = err_p[0];
    auto deadline = clock_type::now() + std::chrono::milliseconds(timeout_ms);
    while (out_fd >= 0 || err_fd >= 0) {
        int left = ms_left(deadline);
        if (left == 0) break;
        struct pollfd fds[3] = {{in_fd, POLLOUT, 0}, {out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
        if (poll(fds, 3, left) <= 0) continue;
        if (in_fd >= 0 && (fds[0].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t w = write(in_fd, input.data() + written, input.size() - written);
            if (w > 0) written += static_cast<size_t>(w);
            // A failed write means the program no longer reads its input. Feeding stops, but its
            // output is still collected.
            if (w < 0 || written == input.size()) {
                close(in_fd);
                in_fd = -1;
            }
        }
        char buf[4096];
        for (int k = 1; k <= 2; ++k) {
            int& fd = k == 1 ? out_fd : err_fd;
            if (fd >= 0 && (fds[k].revents & (POLLIN | POLLHUP | POLLERR))) {
                ssize_t r = read(fd, buf, sizeof buf);
                if (r > 0)
                    (k == 1 ? res.out : res.err).append(buf, static_cast<size_t>(r));
                else {
                    close(fd);
                    fd = -1;
                }
            }
        }
    }
    for (int fd : {in_fd, out_fd, err_fd})
        if (fd >= 0) close(fd);
    // The output is closed; give the program the rest of the time to end.
    for (;;) {
        pid_t w = waitpid(pid, &res.status, WNOHANG);
        if (w == pid) {
            // Set only when the program ended within the time; after the kill below, status holds
            // the signal instead.
            res.finished = true;
            break;
        }
        if (ms_left(deadline) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &res.status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return res;
}

}  // namespace kt
