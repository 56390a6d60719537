// Program entry of both monitors.
#include "shell/mon.h"

int main() {
    init_mon();
    mon();
    return 0;
}
