// Output that could not be written.  stdio drops a buffer whose write failed
// and only keeps an error flag, so the flag is looked at after every command
// and every listed line: a listing into a pipe whose reader has gone ends at
// once instead of failing line after line.
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kavrin/program.h"
#include "shell/options.h"

namespace {

// -1 while nothing is lost; else the reason (0 when the system's was not kept).
int lost_reason = -1;

}  // namespace

bool output_lost() {
    if (lost_reason >= 0) return true;
    if (std::ferror(stdout) == 0) return false;
    // The failed write's errno is long gone; what is still in the buffer is
    // written again to learn it.
    std::clearerr(stdout);
    errno = 0;
    int reason = std::fflush(stdout) != 0 ? errno : 0;
    // Nothing was left to write: a pipe tells by itself that its reader has
    // gone, and a device answers a write of no bytes as it answered the lost
    // one (elsewhere such a write could mean something: a datagram).
    const int fd = fileno(stdout);
    struct stat st;
    struct pollfd p{fd, POLLOUT, 0};
    if (reason == 0 && poll(&p, 1, 0) == 1 && (p.revents & POLLERR)) reason = EPIPE;
    if (reason == 0 && fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && !isatty(fd) && write(fd, "", 0) < 0)
        reason = errno;
    // The break key and a stop interrupt a write to a terminal (the handlers
    // do not restart calls): what the user stopped is no loss.
    if (isatty(fd) && (reason == 0 || reason == EINTR)) {
        std::clearerr(stdout);
        return false;
    }
    lost_reason = reason;
    return true;
}

bool report_lost_output() {
    if (!output_lost()) return false;
    std::fprintf(stderr, "%s: write error on standard output%s%s\n", this_program.name,
                 lost_reason != 0 ? ": " : "", lost_reason != 0 ? std::strerror(lost_reason) : "");
    return true;
}

void end_run_on_lost_output() {
    if (report_lost_output()) std::exit(1);
}
