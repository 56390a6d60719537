// The machine is built on first use from KAVRIN_MACHINE, so the option only
// has to set it before the start-up.
#include "platform/sim/machine_option.h"

#include <cstdio>
#include <cstdlib>

namespace sim {

int use_machine_file(const char* file) {
    // An empty KAVRIN_MACHINE means the default machine; an empty -m is more
    // likely a variable that was never set ("-m $FILE"), and a run on the
    // default machine would pass for a run on the one meant.
    if (*file == '\0') {
        std::fprintf(stderr, "%s: --machine: the machine file's name is empty\n", this_program.name);
        return 2;
    }
    setenv("KAVRIN_MACHINE", file, 1);
    return -1;
}

}  // namespace sim
