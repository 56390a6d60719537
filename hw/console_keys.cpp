// Raw console input: the keys come from the console, unechoed.
#include <unistd.h>

#include "hw/hw.h"

int kbhit() { return 0; }

int getch() {
    unsigned char c;
    return read(0, &c, 1) == 1 ? c : -1;
}
