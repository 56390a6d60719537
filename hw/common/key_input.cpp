// Raw console input over the realization's table.
#include "hw/common/this_realization.h"

int kbhit() { return this_realization.key_waiting(); }
int getch() { return this_realization.next_key(); }
int kbdIsTerminal() { return this_realization.keys_from_person(); }
