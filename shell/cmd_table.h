// The command-table row and its markers: what a module needs to contribute a
// table of commands.  The tables themselves are linked from cmd_table, and
// the interpreter (shell/mon.h) walks them.
#pragma once

#include <cstdint>

typedef void (*cmd_func)();

struct cmd_struct;
union cmd_target {
    cmd_func func;
    const cmd_struct* tbl;
};

// One command-table row.  cmd_str and help_msg may hold a marker instead of
// text: ALIAS_MARK in help_msg (help comes from the nearest preceding row that
// has some), SUBTABLE_MARK in cmd_str (cmd.tbl is a sub-table).  A row with a
// null cmd_str ends the table.
struct cmd_struct {
    const char* cmd_str;
    cmd_target cmd;
    const char* help_msg;
};

#define ALIAS_MARK (reinterpret_cast<const char*>(static_cast<intptr_t>(-1)))
#define SUBTABLE_MARK (reinterpret_cast<const char*>(static_cast<intptr_t>(-3)))

// Row builders, so that tables read as name, handler, help.  They are macros
// because a marker is an integer turned pointer, which no constexpr function
// may produce; expanded in place they are plain aggregate initializers, and
// the tables stay constant data initialized before the program runs.
void no_func();
#define cmd_row(name, f, help) (cmd_struct{(name), cmd_target{.func = (f)}, (help)})
#define cmd_link(table) (cmd_struct{SUBTABLE_MARK, cmd_target{.tbl = (table)}, nullptr})
#define cmd_end() (cmd_struct{nullptr, cmd_target{.func = no_func}, nullptr})

// The tables, linked from cmd_table in this order.
extern const cmd_struct cmd_table[];
extern const cmd_struct var_cmds[];
extern const cmd_struct expr_cmds[];
extern const cmd_struct mac_cmds[];
extern const cmd_struct cmd_cmds[];
extern const cmd_struct portio_cmds[];
extern const cmd_struct mem_cmds[];
extern const cmd_struct pci_cmds[];
