// build/kavrin: the DOS build.
#include "kavrin/program.h"
#include "mem/single_read.h"
#include "pci/select_option.h"
#include "platform/sim/machine_option.h"

namespace {
// The empty last entry marks the end of the list, since no count is given beside it below; new
// options go before it.
const program_option dos_options[] = {SIM_MACHINE_OPTION, PCI_SLOT_OPTION, PCI_ID_OPTION, SINGLE_READ_OPTION,
                                {}};
}

const program_info this_program = {
    "kavrin", "the DOS build, on the DOS extender stand-in over the simulated PC",
    SIM_ENVIRONMENT, dos_options};
