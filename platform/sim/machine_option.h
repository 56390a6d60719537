// The simulated programs' -m FILE / --machine FILE: the same as starting
// them with KAVRIN_MACHINE=FILE.
#pragma once

#include "kavrin/program.h"

namespace sim {
// Names the machine file for the machine built on first use; -1 (go on).
int use_machine_file(const char* file);
}  // namespace sim

inline constexpr program_option SIM_MACHINE_OPTION{
    "machine", 'm', "FILE", "the simulated PC described by FILE (as KAVRIN_MACHINE)",
    sim::use_machine_file};

// The variables the simulated programs read, for their usage.
#define SIM_ENVIRONMENT                                                         \
    "  KAVRIN_MACHINE  the machine description of the simulated PC\n"           \
    "  KAVRIN_TRACE    a file that receives the log of every bus cycle\n"       \
    "  KAVRIN_WAVE     a file that receives the EEPROM pins and the bus as a\n"  \
    "                  value change dump (VCD)\n"                               \
    "  KAVRIN_WAVE_BUS  0: the value change dump leaves the bus out (default 1)\n"
