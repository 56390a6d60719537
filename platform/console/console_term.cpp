// Terminal modes and the signals around them: raw mode on, and the user's
// settings put back whatever way the program leaves or pauses.
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/console/console.h"
#include "platform/console/console_internal.h"

namespace console_detail {
int in_fd = 0;
bool chosen_fd = false;
}  // namespace console_detail

namespace {

using console_detail::chosen_fd;
using console_detail::in_fd;
int term_fd = 0;  // the descriptor whose settings are changed: in_fd when opened
bool opened = false;
bool is_tty = false;
// Written before any handler that reads them is installed.
struct termios saved_mode;
struct termios raw_mode;
volatile sig_atomic_t raw_active = 0;
volatile sig_atomic_t raw_wanted = 0;  // cleared by console_close: no raw mode after that
volatile console_break_fn break_fn[2] = {nullptr, nullptr};

// Signals whose default action ends the program (the real-time signals
// too): the terminal is put back first, then the action that was there
// before ours (the default, or a sanitizer's report) takes over.  A signal
// ignored when the program started (SIGHUP under nohup, a SIGPIPE that the
// parent ignores) stays ignored: it ends nothing, so it must not put the
// terminal back either.
const int ending_signals[] = {
    SIGHUP,  SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,  SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE,
    SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};
struct sigaction previous_action[NSIG];

bool is_ending_signal(int sig) {
    if (sig >= SIGRTMIN && sig <= SIGRTMAX) return true;
    for (int s : ending_signals)
        if (s == sig) return true;
    return false;
}

void put_back() {
    if (raw_active) {
        tcsetattr(term_fd, TCSANOW, &saved_mode);
        raw_active = 0;
    }
}

bool in_foreground() { return tcgetpgrp(term_fd) == getpgrp(); }

void go_raw() {
    // A background process that changes the terminal is stopped by SIGTTOU;
    // SIGCONT brings us here again when fg makes us the foreground.
    if (raw_wanted && is_tty && in_foreground() && tcsetattr(term_fd, TCSANOW, &raw_mode) == 0)
        raw_active = 1;
}

void on_fatal(int sig, siginfo_t* info, void*) {
    int e = errno;
    put_back();
    sigaction(sig, &previous_action[sig], nullptr);
    // A fault raised by the processor recurs when the handler returns and
    // then meets the previous action with its real context; anything else is
    // raised again (it stays pending until this handler returns).
    bool fault = (sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL) && info &&
                 info->si_code > 0;
    if (!fault) raise(sig);
    errno = e;
}

void on_break(int sig) {
    int e = errno;
    console_break_fn fn = break_fn[sig == SIGINT ? CONSOLE_CTRL_C : CONSOLE_CTRL_BREAK];
    if (fn) {
        fn();
    } else {
        put_back();
        signal(sig, SIG_DFL);
        raise(sig);
    }
    errno = e;
}

void on_suspend(int) {
    int e = errno;
    put_back();
    // Stop with the default action, so the shell sees an ordinary stopped
    // job; execution continues here after fg.
    struct sigaction dfl{}, ours{};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(SIGTSTP, &dfl, &ours);
    sigset_t m;
    sigemptyset(&m);
    sigaddset(&m, SIGTSTP);
    raise(SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &m, nullptr);
    sigaction(SIGTSTP, &ours, nullptr);
    go_raw();
    errno = e;
}

// After any stop: SIGSTOP, SIGTTIN and SIGTTOU cannot be caught, so their
// stop left raw_active set while the shell put its own settings on the
// terminal.
void on_continue(int) {
    int e = errno;
    go_raw();
    errno = e;
}

void install(int sig, void (*h)(int)) {
    struct sigaction sa{};
    sa.sa_handler = h;
    sigemptyset(&sa.sa_mask);
    // No SA_RESTART: a break interrupts a waiting poll, so a wait that watches
    // the break flag sees it at once.
    sa.sa_flags = 0;
    sigaction(sig, &sa, nullptr);
}

void close_at_exit() { console_close(); }

}  // namespace

int console_fd() { return in_fd; }

// A continue that came while the program was in the background could not
// take the terminal; the settings are looked at again before each wait.
void console_keep_raw() {
    struct termios now;
    if (raw_wanted && is_tty && in_foreground() && tcgetattr(term_fd, &now) == 0 &&
        (now.c_lflag & (ICANON | ECHO)) != 0)
        go_raw();
}

void console_on_break(console_event ev, console_break_fn fn) { break_fn[ev] = fn; }

bool console_is_terminal() {
    console_open();
    return is_tty;
}

bool console_is_script() {
    console_open();
    return !is_tty && !chosen_fd;
}

void console_open() {
    if (opened) return;
    opened = true;
    install(SIGINT, on_break);
    install(SIGQUIT, on_break);
    term_fd = in_fd;
    is_tty = isatty(term_fd) && tcgetattr(term_fd, &saved_mode) == 0;
    if (!is_tty) return;

    raw_mode = saved_mode;
    raw_mode.c_lflag &= ~(ICANON | ECHO | ECHONL | IEXTEN);  // ISIG stays: Ctrl+C, Ctrl+\, Ctrl+Z
    raw_mode.c_iflag &= ~(IXON | ICRNL | INLCR | IGNCR | ISTRIP);
    raw_mode.c_cc[VMIN] = 1;
    raw_mode.c_cc[VTIME] = 0;
    // Output processing stays on: "\n" still starts a new line.

    for (int sig = 1; sig < NSIG; sig++) {
        if (!is_ending_signal(sig) || sigaction(sig, nullptr, &previous_action[sig]) != 0) continue;
        if (!(previous_action[sig].sa_flags & SA_SIGINFO) && previous_action[sig].sa_handler == SIG_IGN)
            continue;
        struct sigaction sa{};
        sa.sa_sigaction = on_fatal;
        sa.sa_flags = SA_SIGINFO;
        sigemptyset(&sa.sa_mask);
        sigaction(sig, &sa, nullptr);
    }
    install(SIGTSTP, on_suspend);
    install(SIGCONT, on_continue);
    std::atexit(close_at_exit);
    raw_wanted = 1;
    go_raw();
}

void console_close() {
    raw_wanted = 0;
    put_back();
}
