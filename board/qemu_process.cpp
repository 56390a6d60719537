// Starting and stopping QEMU.
#include "board/qemu_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace board {

// Forks and execs, then waits on a pipe for the outcome: end of file means exec worked, an errno
// means it did not. It therefore returns only once QEMU's program is running or has failed to
// start.
pid_t start_qemu(const std::vector<std::string>& argv, const std::vector<int>& keep,
                 const sigset_t& unblocked, std::string* error) {
    std::vector<char*> args;
    // The pointers lead into argv's strings. The list is built before the fork, so the child has
    // no memory to allocate.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // exec's errno comes back through a pipe that closes on a good exec.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        *error = std::string("cannot start QEMU: ") + std::strerror(errno);
        return -1;
    }
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        *error = std::string("cannot start QEMU: ") + std::strerror(errno);
        close(report[0]);
        close(report[1]);
        return -1;
    }
    if (pid == 0) {
        close(report[0]);
        // The signal comes only for a parent that dies after this call; the getppid() test covers
        // a death between fork and here.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);  // the parent is gone already
        // Clears close-on-exec in the child alone; the parent's descriptors keep their flags.
        for (int fd : keep) fcntl(fd, F_SETFD, 0);
        // A signal mask outlives exec, so QEMU would otherwise start with the parent's signals
        // blocked.
        sigprocmask(SIG_SETMASK, &unblocked, nullptr);
        execvp(args[0], args.data());
        const int e = errno;
        (void)!write(report[1], &e, sizeof e);
        // _exit() leaves the parent's exit handlers and unflushed stdio buffers, copied by fork,
        // alone.
        _exit(127);
    }
    // Must come before the read: while the parent holds a write end, end of file never arrives.
    close(report[1]);
    int e = 0;
    ssize_t n;
    do {
        n = read(report[0], &e, sizeof e);
    } while (n < 0 && errno == EINTR);
    close(report[0]);
    if (n == ssize_t(sizeof e)) {
        *error = "cannot run '" + argv[0] + "': " + std::strerror(e);
        int st;
        while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
        }
        return -1;
    }
    return pid;
}

// pid must be a child not yet reaped; until then the number cannot pass to another process.
void stop_qemu(pid_t pid) {
    int st;
    if (waitpid(pid, &st, WNOHANG) == pid) return;
    kill(pid, SIGTERM);
    // QEMU ends at once on SIGTERM; one that hangs gets SIGKILL after 3 s.
    for (int i = 0; i < 300; ++i) {
        if (waitpid(pid, &st, WNOHANG) == pid) return;
        const timespec tick{0, 10 * 1000 * 1000};
        // 300 ticks of 10 ms make the 3 s; a signal may cut a tick short.
        nanosleep(&tick, nullptr);
    }
    kill(pid, SIGKILL);
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
}

// The shell's convention: an end by SIGTERM (15) gives 143.
int exit_status_of(int st) {
    if (WIFEXITED(st)) return WEXITSTATUS(st);
    if (WIFSIGNALED(st)) return 128 + WTERMSIG(st);
    return 1;
}

}  // namespace board
