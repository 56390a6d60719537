// Start-up and the command loop.
#include "shell/mon.h"

#include <cstdlib>

#include "expr/expr.h"
#include "expr/mac.h"
#include "expr/var.h"
#include "hw/hw.h"
#include "pci/pci.h"
#include "shell/cmdlin.h"

char* cmd_ptr;
char* cmd_start_ptr;
build_uint default_base = 16;
FILE* in_fp = nullptr;
uint16_t quit_flag = 0;

// The line the command loop reads.  Nested loops (read) share it, which is
// why the rest of a line that ran read is not executed afterwards.
static char cmdlin[256];
static const char PS1[2] = "&";

void mon_banner() {
    std::printf("\nKavrin Version 970122\n");
#if KAVRIN_WIN
    std::printf("Release Notes: 961219\nNew command: eep\n"
                "This is an early release. Please report all odd behavior to Zelkor\n");
#endif
}

uint16_t init_mon() {
    // Registers the clean-up that puts the break handling back at exit, then
    // installs the break hook; a failure is reported there and start-up goes on.
    InitMonInts();
    quit_flag = 0;
    last_size = 1;
    default_base = 16;
    init_vars();
    init_mac();
    return InitPci();
}

void mon() {
    while (quit_flag == 0) {
        std::printf("%s", PS1);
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
void interp(char* end_ptr) {
    while (cntrlCFlag == 0) {
        cmd_ptr = skip_white(cmd_ptr);
        if (*cmd_ptr == '\0') return;
        if (isterm(*cmd_ptr)) {
            ++cmd_ptr;
            continue;
        }
        if (end_ptr != nullptr && cmd_ptr >= end_ptr) return;
        if (interp_setvar()) continue;
        const cmd_struct* row = cmd_lookup(cmd_table);
        if (row != nullptr) {
            row->cmd.func();
            continue;
        }
        if (macexecute()) continue;
        uint32_t value;
        if (getexpr(&value)) {
            std::printf("0x%8.8lx\n", static_cast<unsigned long>(value));
            continue;
        }
        std::printf("??? %s\n", cmd_ptr);
        cmd_ptr = skip_to_white(cmd_ptr);
    }
}
