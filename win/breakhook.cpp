// The break key: a console control handler that answers the Ctrl+C event by
// setting the flag.  Every other event (Ctrl+Break, closing the console) is
// left to the system, whose default handling ends the program.  There is
// nothing to put back at exit.
#include "win/win_table.h"

namespace {

// Runs on a thread the system creates: it stores the flag and nothing else.
BOOL console_ctrl_handler(DWORD ctrl_type) {
    if (ctrl_type != CTRL_C_EVENT) return FALSE;
    CntrlCHandler();
    return TRUE;
}

}  // namespace

// A failure to install the handler is not reported: the monitor then runs
// without a break key.
void ctrl_handler_install() {
    SetConsoleCtrlHandler(console_ctrl_handler, TRUE);
}
