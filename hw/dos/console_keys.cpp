// Raw console input: the C run time's kbhit and getch, unechoed, with the
// DOS keyboard's 0 in front of the scan code of an extended key.
#include "hw/hw.h"
#include "platform/console/console.h"

int kbhit() { return console_kbhit(); }
int getch() { return console_getch(); }
int kbdIsTerminal() { return console_is_script() ? 0 : 1; }
