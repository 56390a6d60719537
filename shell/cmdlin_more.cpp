// The pager: the line counter that long listings call after every line.
#include <chrono>
#include <cstdio>
#include <thread>

#include "hw/hw.h"
#include "shell/cmdlin.h"
#include "shell/options.h"

namespace {

constexpr int PAGE_LINES = 20;
// How often the wait for the reply looks at the keyboard and the break flag.
// The console has no wait that also ends on a break, so the pager sleeps
// between looks instead of spinning.
constexpr auto REPLY_POLL = std::chrono::milliseconds(50);

int line = 0;  // lines since the last pause or reset

}  // namespace

bool more_can_pause() { return cl_is_terminal() && !script_flag; }

uint16_t more(uint16_t lines) {
    if (lines == 0) {
        line = 0;
        return 1;
    }
    // A listing into an output that is lost stops; the command loop then
    // ends the run.
    if (output_lost()) return 0;
    line += lines;
    if (line <= PAGE_LINES) return 1;
    // A script (on standard input, or the program's -c lines or FILE) is no
    // person to answer: the listing goes on as if Enter were pressed, and the
    // script's next line stays unread.  The break key still ends it, or a
    // listing of gigabytes could not be stopped.
    if (!more_can_pause()) {
        line = 0;
        return cntrlCFlag ? 0 : 1;
    }

    cl_put_times("More (q to stop, other char for more)...", 1);
    std::fflush(stdout);
    while (!cl_kbhit() && !cntrlCFlag) std::this_thread::sleep_for(REPLY_POLL);
    // The reply comes from the keyboard even while a command file runs.  A
    // break is the answer by itself: its key leaves nothing to read.  At the
    // end of the input getch gives -1: the listing stops, and so does the run.
    int key = 0;
    if (cl_kbhit()) {
        key = cl_getch();
        // An extended key's scan code would otherwise be read as a typed
        // character by whoever reads next.
        if (key == 0 || key == 0xE0) cl_getch();
    }
    cl_put_times("\b \b", 80);
    line = 0;
    if (key < 0) {
        answer_never_came("the listing stops");
        return 0;
    }
    return (key == 'q' || key == 'Q' || cntrlCFlag) ? 0 : 1;
}
