// Runs a program as a fresh process with its input on a pipe and its output
// thrown away: the wall time in seconds, or a negative value when it did not
// end well.  `in_child`, when given, runs in the child before the program
// starts (to set its environment).  Used by the benchmarks that time the
// programs themselves and by the virtual machine's speed helper.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

inline double run_piped(const std::string& program, const std::string& input, void (*in_child)() = nullptr) {
    int in[2];
    if (pipe(in) != 0) return -1;
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        dup2(in[0], 0);
        int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 1);
        dup2(devnull, 2);
        close(in[0]);
        close(in[1]);
        if (in_child) in_child();
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(in[0]);
    ssize_t w = write(in[1], input.data(), input.size());
    close(in[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (w != ssize_t(input.size()) || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return s;
}
