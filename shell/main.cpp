// Program entry of the monitors: the start-up wiring of every module, the
// MON command line, then the command loop.
#include <cstdlib>

#include "expr/mac.h"
#include "expr/var.h"
#include "hw/hw.h"
#include "mem/mem.h"
#include "pci/pci.h"
#include "shell/mon.h"
#include "shell/scan.h"

int main() {
    mon_banner();
    // Registers the clean-up that puts the break handling back at exit, then
    // installs the break hook; a failure is reported there and start-up goes on.
    InitMonInts();
    quit_flag = 0;
    last_size = 1;
    default_base = 16;
    init_vars();
    init_mac();
    InitPci();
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
