// Raw console input: the C run time's kbhit and getch, unechoed, with the
// DOS keyboard's 0 in front of the scan code of an extended key.
#include "hw/hw.h"
#include "platform/dos16m/dos16m.h"

int kbhit() { return _kbhit(); }
int getch() { return _getch(); }
// Keys come from a person only when standard input is the keyboard.
int kbdIsTerminal() { return _isatty(0) ? 1 : 0; }
