// A monitor program under a pseudo-terminal, driven one command line at a
// time: start it and wait for its first prompt, type a line and take what it
// printed up to the next prompt, quit.  The end-to-end suites of the body's
// folders share it; the pseudo-terminal itself (p) stays at hand for
// dialogs and keys that are no command line.
#pragma once

#include <string>
#include <string_view>

#include "tests/support/pty_session.h"

namespace kt {

struct monitor_session {
    pty_session p;
    std::string startup;  // what the program printed before its first prompt

    // Starts the program and waits for its first prompt "&"; false when it
    // cannot start or no prompt comes (p.error() and p.text() say which).
    bool start(const launch_options& opt, int timeout_ms = 10000);
    bool start(const std::string& program = kavrin_path()) { return start(monitor_options(program)); }

    // Types the keys as given (a line ends with "\r") and returns everything
    // the program wrote up to the next prompt, the echo included; on a
    // timeout "<timeout> " and what came.
    std::string type_line(std::string_view keys, int timeout_ms = 5000);

    // Types the line and Enter and returns what follows the line's echo up
    // to the next prompt.  A pager prompt is answered with a blank and left
    // out, with the backspaces that wipe it.
    std::string command(std::string_view line, int timeout_ms = 10000);

    // What the program writes up to the next prompt at the start of a line
    // (after a dialog); on a timeout "<timeout> " and what came.
    std::string until_prompt(int timeout_ms = 10000);

    // Types quit; true when the program then ends.
    bool quit();
};

}  // namespace kt
