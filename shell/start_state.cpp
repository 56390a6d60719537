// The body's start state, in one place: what main gives the monitor before
// the bridge start-up, and what every test, fuzz and bench harness gives it
// before a run.  Each module's stores are made by its own procedure; the
// shared globals are set here.
#include "expr/mac.h"
#include "expr/var.h"
#include "hw/hw.h"
#include "kavrin/failure.h"
#include "mem/mem.h"
#include "shell/mon.h"
#include "shell/scan.h"

void mon_start_state() {
    quit_flag = 0;
    cntrlCFlag = 0;
    failure_seen = 0;
    default_base = 16;
    in_fp = nullptr;
    last_size = 1;
    init_vars();
    init_mac();
}
