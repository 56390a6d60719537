// The break hook, over the terminal console: Ctrl+C
// (SIGINT) and Ctrl+\ (standing for the PC's Ctrl+Break, which the DOS build
// also catches) set the flag and the program goes on.  At exit the events
// have no callback again, so a break then ends the program as it would have
// before start-up.
#include "lx/lx_table.h"

void lx_break_remove() {
    console_on_break(CONSOLE_CTRL_C, nullptr);
    console_on_break(CONSOLE_CTRL_BREAK, nullptr);
}

void lx_break_install() {
    console_on_break(CONSOLE_CTRL_C, CntrlCHandler);
    console_on_break(CONSOLE_CTRL_BREAK, CntrlCHandler);
    // Takes the signals now, so that a break before the first prompt is
    // caught too.
    console_open();
}
