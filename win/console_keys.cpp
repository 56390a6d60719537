// Raw console input: the C run time's kbhit and getch, unechoed; the
// Windows console puts 0xE0 in front of the cursor block's scan codes.
#include "hw/hw.h"
#include "platform/win95/win95.h"

int kbhit() { return _kbhit(); }
int getch() { return _getch(); }
// Keys come from a person only when standard input is the console.
int kbdIsTerminal() { return _isatty(0) ? 1 : 0; }
