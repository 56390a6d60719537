// Placeholder until the bridge tools land: no commands, no start-up.
#include "pci/pci.h"
#include "shell/mon.h"

const cmd_struct pci_cmds[] = {cmd_end()};
uint16_t InitPci() { return 0; }
