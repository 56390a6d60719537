// Program entry of both monitors.
#include <cstdlib>

#include "hw/hw.h"
#include "shell/mon.h"

int main() {
    mon_banner();
    init_mon();
    // MON holds a command line run once before the first prompt.
    char* env = std::getenv("MON");
    if (env != nullptr) {
        cmd_start_ptr = cmd_ptr = env;
        interp(nullptr);
        // As after every line: a break during it must not cancel the first
        // line typed at the prompt.
        cntrlCFlag = 0;
    }
    mon();
    return 0;
}
