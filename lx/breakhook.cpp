// The break hook, over the terminal console: Ctrl+C
// (SIGINT) and Ctrl+\ (standing for the PC's Ctrl+Break, which the DOS build
// also catches) set the flag and the program goes on.  At exit the events
// have no callback again, so a break then ends the program as it would have
// before start-up.
#include <cstdlib>

#include "hw/hw.h"
#include "platform/console/console.h"

void CleanupMonInts() {
    console_on_break(CONSOLE_CTRL_C, nullptr);
    console_on_break(CONSOLE_CTRL_BREAK, nullptr);
}

void InitMonInts() {
    std::atexit(CleanupMonInts);
    console_on_break(CONSOLE_CTRL_C, CntrlCHandler);
    console_on_break(CONSOLE_CTRL_BREAK, CntrlCHandler);
    // Takes the signals now, so that a break before the first prompt is
    // caught too.
    console_open();
}
