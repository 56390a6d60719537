// QEMU as kavrin-board's child: started with the sockets' ends it must
// inherit, dying with kavrin-board (PR_SET_PDEATHSIG), and stopped and
// reaped on every way out.  It stays in kavrin-board's process group, so
// that it keeps the terminal (-nographic, -serial stdio).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace board {

// Runs argv (looked up in PATH) with the descriptors in keep left open
// across exec and the signal mask of before `blocked` restored.  The pid,
// or -1 with *error set (one line) when it cannot be started, exec's
// failure included: the child is reaped then.
pid_t start_qemu(const std::vector<std::string>& argv, const std::vector<int>& keep,
                 const sigset_t& unblocked, std::string* error);

// SIGTERM, and SIGKILL when it has not ended after a few seconds; reaps it.
void stop_qemu(pid_t pid);

// The status to exit with for a wait status: the exit code, or 128 plus
// the signal that ended it.
int exit_status_of(int wait_status);

}  // namespace board
