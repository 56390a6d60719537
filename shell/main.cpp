// Program entry of both monitors.
#include <cstdlib>

#include "shell/mon.h"

int main() {
    mon_banner();
    init_mon();
    // MON holds a command line run once before the first prompt.
    char* env = std::getenv("MON");
    if (env != nullptr) {
        cmd_start_ptr = cmd_ptr = env;
        interp(nullptr);
    }
    mon();
    return 0;
}
