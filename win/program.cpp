// build/kavrinwin: the Windows 95 build.
#include "kavrin/program.h"
#include "mem/single_read.h"
#include "pci/select_option.h"
#include "platform/sim/machine_option.h"

namespace {
const program_option win_options[] = {SIM_MACHINE_OPTION, PCI_SLOT_OPTION, PCI_ID_OPTION, SINGLE_READ_OPTION,
                                {}};
}

// No comma follows SIM_ENVIRONMENT, so it joins the literals below into one string.
const program_info this_program = {
    "kavrinwin",
    "the Windows 95 build, with its MAPGATE driver, on the Win32 and VMM stand-ins\n"
    "over the simulated PC",
    SIM_ENVIRONMENT
    "  KAVRIN_VXD_DIR  the directory that holds MAPGATE.VXD (default: the program's\n"
    "                  own directory, else ../lib/kavrin beside it)\n"
    "  KAVRIN_VXD_LOG  where the driver's debug output goes (default:\n"
    "                  $XDG_STATE_HOME/kavrin/mapgate.log, else\n"
    "                  ~/.local/state/kavrin/mapgate.log)\n",
    win_options};
