// The recording files' buffers, and their last write from a signal that
// ends the program.  The handler writes the committed records with write(),
// which a handler may call, puts back the action that was there before it
// (the default, the terminal's restorer, a sanitizer's report) and lets
// that take the signal.
#include "platform/sim/record_buffer.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace sim {

namespace {

// The buffers alive: a cycle log and a waveform dump at most.
constexpr int MAX_BUFFERS = 2;
RecordBuffer* volatile live[MAX_BUFFERS] = {};
// Where each buffer's last committed record ends, as the handler sees it.
volatile size_t committed[MAX_BUFFERS] = {};
char* volatile starts[MAX_BUFFERS] = {};
volatile int fds[MAX_BUFFERS] = {-1, -1};

// Signals whose default action ends the program.  SIGINT and SIGQUIT are
// the monitor's break keys and stay with the console.
const int ending_signals[] = {SIGHUP,  SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,  SIGUSR1,
                              SIGSEGV, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,   SIGXCPU, SIGXFSZ,
                              SIGVTALRM, SIGPROF, SIGIO, SIGSYS};
struct sigaction previous[NSIG];
bool installed = false;

// 0, or the errno of the write that failed (EIO for one that wrote nothing).
int write_all(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return errno != 0 ? errno : EIO;
        if (w == 0) return EIO;
        p += w;
        n -= size_t(w);
    }
    return 0;
}

void on_ending_signal(int sig, siginfo_t* info, void*) {
    const int e = errno;
    for (int i = 0; i < MAX_BUFFERS; ++i)
        if (live[i] && fds[i] >= 0 && committed[i] > 0) {
            write_all(fds[i], starts[i], committed[i]);
            committed[i] = 0;
        }
    sigaction(sig, &previous[sig], nullptr);
    // A fault raised by the processor recurs when the handler returns and
    // then meets the previous action; anything else is raised again.
    const bool fault = (sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL) && info &&
                       info->si_code > 0;
    if (!fault) raise(sig);
    errno = e;
}

// Once, when the first buffer is made; a signal the program was started
// with ignored stays ignored.
void install_handlers() {
    if (installed) return;
    installed = true;
    for (int sig : ending_signals) {
        if (sigaction(sig, nullptr, &previous[sig]) != 0) continue;
        if (!(previous[sig].sa_flags & SA_SIGINFO) && previous[sig].sa_handler == SIG_IGN) continue;
        struct sigaction sa{};
        sa.sa_sigaction = on_ending_signal;
        sa.sa_flags = SA_SIGINFO;
        sigemptyset(&sa.sa_mask);
        sigaction(sig, &sa, nullptr);
    }
}

int slot_of(const RecordBuffer* b) {
    for (int i = 0; i < MAX_BUFFERS; ++i)
        if (live[i] == b) return i;
    return -1;
}

}  // namespace

// A third buffer (none is made) would go unwritten at a signal.
static volatile size_t unlisted = 0;

RecordBuffer::RecordBuffer(std::FILE* f)
    : f_(f), fd_(fileno(f)), slot_(slot_of(nullptr)), committed_(slot_ >= 0 ? &committed[slot_] : &unlisted) {
    install_handlers();
    const int i = slot_;
    if (i < 0) return;
    starts[i] = buf_;
    committed[i] = 0;
    fds[i] = fd_;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    live[i] = this;
}

RecordBuffer::~RecordBuffer() {
    const int i = slot_;
    if (i >= 0) {
        live[i] = nullptr;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        fds[i] = -1;
    }
}

void RecordBuffer::put(const char* s, size_t n) {
    while (n > 0) {
        const size_t k = n < SIZE ? n : SIZE;
        commit(put_text(room(k), s, k));
        s += k;
        n -= k;
    }
}

void RecordBuffer::put(const char* s) { put(s, std::strlen(s)); }

// Signals that end the program are held off while the block is written, so
// that the handler neither writes it a second time nor loses it.
void RecordBuffer::write_out() {
    if (len_ == 0) return;
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    if (error_ == 0) error_ = write_all(fd_, buf_, len_);
    len_ = 0;
    *committed_ = 0;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace sim
