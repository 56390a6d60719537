// The command loop and the interpreter.
#include "shell/mon.h"

#include <cstdio>

#include "expr/expr.h"
#include "expr/mac.h"
#include "expr/var.h"
#include "hw/hw.h"
#include "kavrin/failure.h"
#include "shell/cmdlin.h"
#include "shell/options.h"
#include "shell/scan.h"

uint16_t quit_flag = 0;

// The line the command loop reads.  Nested loops (read) share it, which is
// why the rest of a line that ran read is not executed afterwards.
static char cmdlin[256];
static const char PS1[2] = "&";

const char mon_version[] = "970122";

void mon_banner() {
    std::printf("\nKavrin Version %s\n", mon_version);
#if KAVRIN_WIN
    // KEPT: the Windows build's release notes of its first release, as it
    // has always greeted its users.
    std::printf("Release Notes: 961219\nNew command: eep\n"
                "This is an early release. Please report all odd behavior to Zelkor\n");
#endif
}

void mon() {
    while (quit_flag == 0) {
        // A quiet script shows only what its commands print.
        if (!(quiet_flag && script_flag)) std::printf("%s", PS1);
        getcmd(cmdlin);
        cmd_start_ptr = cmd_ptr = cmdlin;
        interp(cmdlin + sizeof cmdlin);
        cntrlCFlag = 0;
    }
    // 1 ends only this loop; 0xFFFE stays set and ends every enclosing one.
    if (quit_flag != 0xFFFE) quit_flag = 0;
}

// Each word is tried as an assignment, a command, a macro and an expression,
// in that order; anything else is reported and skipped up to the next blank.
static void interp_word() {
    if (interp_setvar()) return;
    const cmd_struct* row = cmd_lookup(cmd_table);
    if (row != nullptr) {
        row->cmd.func();
        return;
    }
    if (macexecute()) return;
    uint32_t value;
    if (getexpr(&value)) {
        std::printf("0x%8.8lx\n", static_cast<unsigned long>(value));
        return;
    }
    // KEPT: the rest of the line is shown and only the word skipped, so foo
    // bar reports "??? foo bar" and then "??? bar", as before.
    failmsg("??? %s\n", cmd_ptr);
    cmd_ptr = skip_to_white(cmd_ptr);
}

void interp(char* end_ptr) {
    for (;;) {
        // Behind every command: output that was lost ends the run, and a
        // script with --errexit ends at a failure.
        end_run_on_lost_output();
        end_script_on_failure();
        if (cntrlCFlag != 0) return;
        cmd_ptr = skip_white(cmd_ptr);
        if (*cmd_ptr == '\0') return;
        if (isterm(*cmd_ptr)) {
            ++cmd_ptr;
            continue;
        }
        if (end_ptr != nullptr && cmd_ptr >= end_ptr) return;
        hwCommandBegin();
        interp_word();
        hwCommandEnd();
    }
}
