// Command boundaries: the Windows realization prints its driver errors where
// they occur, one per failed request, so it has nothing to say at the end of
// a command.
#include "hw/hw.h"

void hwCommandBegin() {}
void hwCommandEnd() {}
