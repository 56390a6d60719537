// The machine is built on first use from KAVRIN_MACHINE, so the option only
// has to set it before the start-up.
#include "platform/sim/machine_option.h"

#include <cstdlib>

namespace sim {

int use_machine_file(const char* file) {
    setenv("KAVRIN_MACHINE", file, 1);
    return -1;
}

}  // namespace sim
