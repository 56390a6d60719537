// Raw console input over the terminal console, unechoed, with 0 in front of
// the scan code of an extended key as the DOS build has it.
#include "hw/hw.h"
#include "platform/console/console.h"

int kbhit() { return console_kbhit(); }
int getch() { return console_getch(); }
// The pager waits for a reply only from a person, never from a script.
int kbdIsTerminal() { return console_is_script() ? 0 : 1; }
