// Runs the programs the way a person at a terminal would, many at once: each
// on its own pseudo-terminal, the same line typed at a number of prompts in
// turn, every pager prompt answered, then q.  The sessions run side by side
// because a paged display spends nearly all of its wall time in the pager's
// wait for the reply; the CPU time each program is charged is its own.
#pragma once

#include <string>
#include <vector>

struct session_plan {
    std::string program;
    std::string line;  // typed `count` times, each at its own prompt
    int count = 0;     // 0: q at the first prompt
};

struct session_figures {
    bool ok = false;         // ended by its q, within the time allowed
    double to_prompt = -1;   // wall seconds from launch to the first prompt
    double user = 0;         // the program's user CPU seconds (wait4)
    double system = 0;       // and its system CPU seconds; the sum is exact
    int pager_replies = 0;   // pager prompts answered
};

// All the plans at once; a session still running after limit_s is killed
// and reported not ok.
std::vector<session_figures> run_terminal_sessions(const std::vector<session_plan>& plans, double limit_s);

// The same session with no terminal: the lines (then q) come from a pipe and
// the output goes to /dev/null, so the pager never waits and the console
// never asks the terminal for a key.  For checking how much of a terminal
// session's CPU time is the terminal's.
session_figures run_without_terminal(const session_plan& plan, double limit_s);
