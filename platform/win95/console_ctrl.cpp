// Console control events.  The terminal's Ctrl+C and Ctrl+\ arrive as
// signals; the console's signal handler writes the event's number into a
// pipe, and a thread of our own reads it and calls the handlers, as the
// system's own thread would.  The signal handler then waits for that thread
// to say it is done, so a handler's effect (the break flag) is there before
// the interrupted thread reads the next key: a break typed ahead of a line
// acts on that line, never on a later one.  When no handler takes the event,
// the default handling ends the process the way the break signal does,
// after the system's own clean-up (open handles closed, the terminal put
// back).
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "platform/console/console.h"
#include "platform/win95/internal.h"
#include "platform/win95/win95.h"

namespace {

constexpr int MAX_HANDLERS = 16;

std::mutex handlers_lock;
PHANDLER_ROUTINE handlers[MAX_HANDLERS];
int handler_count = 0;

int event_pipe[2] = {-1, -1};
int done_pipe[2] = {-1, -1};

// The event's byte also says whether the program's thread was stopped in a
// driver entry point (the signal handler runs on that thread, so it can tell).
constexpr char STOPPED_IN_ENTRY_POINT = 0x40;
constexpr char EVENT_MASK = 0x3F;

// In the signal handler: only write and read, which are safe there, and the
// driver's plain count of calls in progress.
void post_event(char ev) {
    int e = errno;
    if (w95::in_entry_point()) ev = char(ev | STOPPED_IN_ENTRY_POINT);
    // A full pipe already holds enough events to act on: nothing to wait for.
    if (event_pipe[1] >= 0 && write(event_pipe[1], &ev, 1) == 1) {
        char done;
        while (read(done_pipe[0], &done, 1) < 0 && errno == EINTR) {
        }
    }
    errno = e;
}

void on_ctrl_c() { post_event(char(CTRL_C_EVENT)); }
void on_ctrl_break() { post_event(char(CTRL_BREAK_EVENT)); }

// Most recently added first, as the system calls them.
bool handled(DWORD ev) {
    PHANDLER_ROUTINE list[MAX_HANDLERS];
    int n;
    {
        std::lock_guard<std::mutex> g(handlers_lock);
        n = handler_count;
        for (int i = 0; i < n; ++i) list[i] = handlers[i];
    }
    for (int i = n - 1; i >= 0; --i)
        if (list[i](ev)) return true;
    return false;
}

// The interrupted thread waits in the signal handler for this one, so it
// stays where it was while the handles are closed; if that was inside a
// driver entry point, they are left alone.
[[noreturn]] void end_process(bool stopped_in_entry_point) {
    w95::close_all_handles_before_end(stopped_in_entry_point);
    console_close();
    signal(SIGINT, SIG_DFL);
    kill(getpid(), SIGINT);
    for (;;) pause();
}

void* dispatch(void*) {
    for (;;) {
        char ev;
        ssize_t n = read(event_pipe[0], &ev, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return nullptr;
        if (!handled(DWORD(ev & EVENT_MASK))) end_process((ev & STOPPED_IN_ENTRY_POINT) != 0);
        const char done = 1;
        ssize_t w = write(done_pipe[1], &done, 1);
        (void)w;
    }
}

// The pipe, the thread and the console's break events, once.  The thread
// blocks every signal, so the terminal's signals still reach the main
// thread and interrupt its wait for a key.
bool start_dispatcher() {
    static bool started = false;
    static bool ok = false;
    if (started) return ok;
    started = true;
    if (pipe(event_pipe) != 0 || pipe(done_pipe) != 0) return false;
    for (int fd : {event_pipe[0], event_pipe[1], done_pipe[0], done_pipe[1]})
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    fcntl(event_pipe[1], F_SETFL, O_NONBLOCK);
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    pthread_t t;
    ok = pthread_create(&t, nullptr, dispatch, nullptr) == 0;
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (!ok) return false;
    pthread_detach(t);
    console_on_break(CONSOLE_CTRL_C, on_ctrl_c);
    console_on_break(CONSOLE_CTRL_BREAK, on_ctrl_break);
    console_open();
    return true;
}

}  // namespace

BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE routine, BOOL add) {
    if (w95::fails("noctrlhandler") || !routine) return FALSE;
    if (!start_dispatcher()) return FALSE;
    std::lock_guard<std::mutex> g(handlers_lock);
    if (add) {
        if (handler_count == MAX_HANDLERS) return FALSE;
        handlers[handler_count++] = routine;
        return TRUE;
    }
    for (int i = handler_count - 1; i >= 0; --i) {
        if (handlers[i] != routine) continue;
        for (int k = i; k + 1 < handler_count; ++k) handlers[k] = handlers[k + 1];
        --handler_count;
        return TRUE;
    }
    return FALSE;
}
