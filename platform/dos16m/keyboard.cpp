// The C run time's unechoed console input over the PC console, with the DOS
// keyboard service's 0 in front of the scan code of an extended key.
#include <unistd.h>

#include "platform/console/console.h"
#include "platform/dos16m/dos16m.h"

int _kbhit() { return console_kbhit(); }
int _getch() { return console_getch(); }

// Standard input is the keyboard unless it is a script (a file or a pipe).
int _isatty(int fd) {
    if (fd == 0) return console_is_script() ? 0 : 1;
    return isatty(fd);
}
