// Command boundaries: the DOS realization reports no refusals of its own
// (a failed access reads all ones, as the PCI BIOS gives it), so it has
// nothing to say at the end of a command.
#include "hw/hw.h"

void hwCommandBegin() {}
void hwCommandEnd() {}
