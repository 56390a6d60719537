// Assignments, the vars listing and the saving of variables as commands.
#include <cstdio>

#include "expr/expr.h"
#include "expr/var.h"
#include "expr/var_store.h"
#include "kavrin/failure.h"
#include "shell/cmd_table.h"
#include "shell/scan.h"

// NAME = expression sets NAME; NAME = deletes it.
uint16_t interp_setvar() {
    char* restore = cmd_ptr;
    char* name = skip_white(cmd_ptr);
    char* p = name;
    // KEPT: the word ends only at a blank or "=", so A+B = 5 sets A, as
    // assignments have always been read.
    while (*p && !iswhite(*p) && *p != '=') ++p;
    p = skip_white(p);
    if (*p != '=') {
        cmd_ptr = restore;
        return 0;
    }
    cmd_ptr = skip_white(p + 1);
    // KEPT: a deletion is always followed by the line below, since no
    // expression follows it, as earlier versions printed it; scripts may
    // match it.  After one that worked the line reports no failure.
    if (isterm(*cmd_ptr)) {
        if (deletevar(name))
            std::printf("Variable not set: %s\n", name);
        else
            failmsg("Variable not set: %s\n", name);
        return 1;
    }

    // The right side is evaluated before the store changes, so cnt = cnt+1
    // counts.  A word that begins with a delimiter (+x = 1) names nothing:
    // its expression is still read, but no variable is set.
    uint32_t value;
    bool ok = getexpr(&value);
    if (ok && !isdelim(*name)) {
        bool is_new = find_var(name) == nullptr;
        // Numbers are read before variables: such a name never reaches the
        // variable in an expression.
        if (setvar(name, value) && is_new && reads_as_number(name))
            std::printf("Note: %.*s reads as a number in base %d: an expression takes the number, not the variable\n",
                        int(skip_to_delim(name) - name), name, int(default_base));
    } else {
        failmsg("Variable not set: %s\n", name);
    }
    return 1;
}

// The vars listing shows the plain eight digits.  A saved value carries the
// suffix h, so that read gives it back whatever base is in force then, and a
// value whose first digit is a letter gets a leading 0: e0000000h is a number
// to the scanner too, but 0e0000000h reads as one to anybody.  Files saved
// without the suffix still read in the base in force, as they always did.
static void write_vars(FILE* fp, const char* name, bool for_read) {
    for (const char* rec = var_first(); rec; rec = var_next(rec)) {
        unsigned long value = var_value(var_field(rec));
        const char* lead = for_read && value >= 0xa0000000ul ? "0" : "";
        if (std::fprintf(fp, "%s = ", rec) < 0 ||
            std::fprintf(fp, "%s%8.8lx%s\n", lead, value, for_read ? "h" : "") < 0) {
            failmsg("error saving variables to %s\n", name);
            return;
        }
    }
}

void save_vars(FILE* fp, const char* name) { write_vars(fp, name, true); }

static void show_vars() { write_vars(stdout, "standard output", false); }

const cmd_struct var_cmds[] = {
    cmd_row("vars", show_vars,
            "\nDisplays all currently defined variables.  Variables may be defined\n"
            "with: VAR = expression, and deleted with: VAR =\n"
            "Variables may be used (by name) anywhere a number is expected.\n"
            "Names are case sensitive."),
    cmd_end(),
};
