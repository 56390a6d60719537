// define, macs, the saving of macros as commands, and running a macro.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "expr/mac.h"
#include "expr/mac_store.h"
#include "kavrin/failure.h"
#include "shell/cmd_table.h"
#include "shell/mon.h"
#include "shell/scan.h"

// A macro that calls itself, directly or through others, stops here.
static const int MAX_MAC_DEPTH = 32;
static int mac_depth = 0;
// Set when the depth limit was hit: every running macro then stops, and so
// does any macro started until the outermost one has returned.
static bool unwinding = false;
// Where cmd_ptr goes to make the interpreter of a stopped body return.
static char no_text[1] = "";

static void setmac() {
    cmd_ptr = skip_white(cmd_ptr);
    if (find_macname(cmd_ptr)) deletemac(cmd_ptr);
    if (!addmac(cmd_ptr)) failmsg("Out of macro space...\n");
    // The whole rest of the line was the definition.
    cmd_ptr += std::strlen(cmd_ptr);
}

void save_macs(FILE* fp, const char* name) {
    for (const char* e = mac_first(); e; e = mac_next(e)) {
        if (std::fprintf(fp, "define %s ", e) <= 0 || std::fprintf(fp, "%s\n", mac_body(e)) <= 0) {
            failmsg("error saving macros to %s\n", name);
            return;
        }
    }
}

static void show_macs() { save_macs(stdout, "standard output"); }

uint16_t macexecute() {
    const char* body = find_macbody(cmd_ptr);
    if (!body) return 0;
    // Interpretation resumes at the next blank after the name.
    // KEPT: so t1;d 200 skips ";d" with the name, as macros have always run.
    char* resume = skip_to_white(cmd_ptr);

    if (!unwinding && mac_depth >= MAX_MAC_DEPTH) {
        failmsg("Macro calls nested more than %d deep, stopped at %.*s\n", MAX_MAC_DEPTH,
                    static_cast<int>(skip_to_delim(cmd_ptr) - cmd_ptr), cmd_ptr);
        unwinding = true;
    }
    if (unwinding) {
        cmd_ptr = no_text;
        return 1;
    }

    // The body runs from a private copy: a body that defines or deletes macros
    // moves the bodies in the area, its own among them, and must not read
    // them while they shift.
    size_t length = std::strlen(body);
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (!copy) {
        failmsg("Out of macro space...\n");
        cmd_ptr = resume;
        return 1;
    }
    std::memcpy(copy, body, length + 1);

    char* saved_start = cmd_start_ptr;
    cmd_ptr = cmd_start_ptr = copy;
    ++mac_depth;
    interp(copy + length);
    --mac_depth;
    std::free(copy);
    cmd_start_ptr = saved_start;

    if (unwinding && mac_depth > 0) {
        cmd_ptr = no_text;
    } else {
        unwinding = false;
        cmd_ptr = resume;
    }
    return 1;
}

const cmd_struct mac_cmds[] = {
    cmd_row("define", setmac,
            "macro_name macro_body\n"
            "    Assigns the rest of the line (macro_body) to macro_name.  Macros are\n"
            "    lower in priority than built-in commands so that using an already\n"
            "    defined command name will effectively hide the macro so that it cannot\n"
            "    be used."),
    cmd_row("macs", show_macs, "\n    Display all of the currently defined macros."),
    cmd_end(),
};
