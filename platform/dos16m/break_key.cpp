// The break keys as DOS sees them: Ctrl+C and Ctrl+Break make DOS raise
// real-mode interrupt 0x23, whatever its vector points to.  The console
// reports the keys from its signal handler, so everything on this path only
// reads the vector table and calls the installed handler.
#include "platform/console/console.h"
#include <csignal>

#include "platform/dos16m/internal.h"

namespace d16 {
namespace {

void on_break_key() { raise_rm_interrupt(0x23); }

}  // namespace

// DOS has the keyboard from the start: the console is taken over (raw mode
// on a terminal, the break signals caught) as soon as the stand-in starts,
// which is the break hook's installation at the latest.  The command lines
// read from then on go to the machine's recorder, if there is one.
void connect_break_key() {
    console_on_break(CONSOLE_CTRL_C, on_break_key);
    console_on_break(CONSOLE_CTRL_BREAK, on_break_key);
    console_on_line(sim::note_input_line);
    console_open();
}

// DOS's own interrupt 0x23 ends the program.  It runs in the console's
// signal handler: echo the break, give the key back to the console, and let
// the pending interrupt signal end the program once the handler returns (the
// console puts the terminal back first).
void end_program_on_break() {
    console_on_break(CONSOLE_CTRL_C, nullptr);
    console_on_break(CONSOLE_CTRL_BREAK, nullptr);
    raise(SIGINT);
}

}  // namespace d16
