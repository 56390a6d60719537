// The memory command table, in the order help lists it.
#include "mem/memcmds.h"
#include "shell/cmd_table.h"

// Each row ties a command name to its handler and help text. The rows with ALIAS_MARK in place of
// help (dd, ed, mb, md) repeat the handler of the row directly above, so keep each pair together
// and change both handlers at once. Plain d and e have no width of their own: they run with
// last_size, which the display and enter handlers all set, so d after ew shows words. Plain m
// doesn't follow last_size; it is bound to moveb. The move limits quoted in the help agree with
// REPMOVS_MAX: 0x10000 bytes are 64K bytes, 32K words or 16K long words. cmd_end() closes the
// table, so new rows go before it.
const cmd_struct mem_cmds[] = {
    cmd_row("d", display,
            "[range]\nDisplay a range (help range) of memory.  If no starting address is\n"
            "given, the display starts at the end of the most recent display.\n"
            "The display command reads using byte, word or long word bus cycles;\n"
            "and displays using byte, word or long word format depending on the\n"
            "most recent display or enter command. (See help for db, dw, dl,\n"
            "e, eb, ew, el)"),
    cmd_row("db", displayb, "[range]\nDisplay a range of bytes (see d)."),
    cmd_row("dw", displayw, "[range]\nDisplay a range of words (see d)."),
    cmd_row("dl", displayl, "[range]\nDisplay a range of long words (see d)."),
    cmd_row("dd", displayl, ALIAS_MARK),
    // KEPT: "byte,\nor long word display formats" lacks "word", as earlier
    // versions printed it.
    cmd_row("e", enter,
            "expr [INC expr] | [expr ...]\nEnter value(s) into memory.  If no values are given, "
            "interactive\nmode is entered (<space> to get to next location, <enter> to end\n"
            "interactive mode). Byte, word or long word bus cycles; and byte,\n"
            "or long word display formats are used depending on most recent\n"
            "display or enter command. (See help for eb, ew, el, d, db, dw, dl)"),
    cmd_row("eb", enterb, "expr [expr ...]\nEnter, using bytes.  (See e)"),
    cmd_row("ew", enterw, "expr [expr ...]\nEnter, using words.  (See e)"),
    cmd_row("el", enterl, "expr [expr ...]\nEnter, using long words.  (See e)"),
    cmd_row("ed", enterl, ALIAS_MARK),
    // KEPT: the author's note "(Dorrin 960715)" in the fill and move help, and
    // no blank before it here, as earlier versions printed them.
    cmd_row("f", fill,
            "range expr [...]\nFill a range (help range) of memory with byte value(s).(Dorrin "
            "960715) Currently, a maximum of 64K bytes can be filled."),
    cmd_row("m", moveb,
            "range expr\nMove a range (help range) of memory to expr using byte accesses.\n"
            "(Dorrin 960715) Currently, a maximum of 64K bytes can be moved."),
    cmd_row("mb", moveb, ALIAS_MARK),
    cmd_row("mw", movew,
            "range expr\nMove a range (help range) of memory to expr using word accesses.\n"
            "The transfer count is aligned for words.\n"
            "(Dorrin 960715) Currently, a maximum of 32K words can be moved."),
    cmd_row("ml", movel,
            "range expr\nMove a range (help range) of memory to expr using long word accesses.\n"
            "The transfer count is aligned for long words.\n"
            "(Dorrin 960715) Currently, a maximum of 16K long words can be moved."),
    cmd_row("md", movel, ALIAS_MARK),
    cmd_row("c", compare, "range expr\nCompare a range of memory to the memory at expr (see help range)."),
    cmd_row("s", search, "range [expr [...]] | \"text\"\nSearch range for a list of byte values."),
    cmd_end(),
};
