// The shell's own commands and help topics, in the order help lists them.
#include "shell/cmd_table.h"
#include "shell/mon.h"

// KEPT: the example's upper-case "L" (the range reader takes only "l") and
// the blank before a line end, as earlier versions printed them.
static const char range_help[] =
    "Several commands require a range to be specified. The range\n"
    "includes a starting address and a byte count. \n"
    "The count can be either implied (with an ending\n"
    "address) or explicit (using L). Examples:\n"
    "\n"
    "  db 4000 4020   (implied count)\n"
    "\n"
    "  db 4000 L 20   (explicit count)\n"
    "Both of these will display 20 bytes starting at 4000.";

// Row order matters: help_individual steps back from an ALIAS_MARK row to the nearest row with its
// own text, so ? passes h and prints under help. A row put between them would lend them its text,
// and an alias in first place would send that walk in front of the array. The help walks stop at a
// null cmd_str, so cmd_end stays last. A text opens with its arguments, or with \n when there are
// none, because the name is printed right before it. Names of 12 or more characters are cut in the
// overview; environment, with 11, still fits.
const cmd_struct cmd_cmds[] = {
    cmd_row("r", again,
            "[expr]\nRepeat previous command block expr times (forever if no\n"
            "expr). Command blocks are delimited by square brackets ([]) and may\n"
            "be nested. If no block is defined, the entire line is repeated."),
    cmd_row("echo", echo, "\"string\"\necho string to console."),
    cmd_row("wait", monWait,
            "expr\nWait while processor counts from 0 to expr (this is an uncalibrated\n"
            "delay). Note - WAIT 0 counts 100000000(hex)"),
    cmd_row("base", set_base, "newbase\nSets a new default base (16 max)."),
    cmd_row("save", save_all,
            "[filename]\nSaves variables and macros into a file (default filename = save.mon).\n"
            "The file can be restored using the read command."),
    cmd_row("read", read_file,
            "[filename]\nReads and executes a command file (default filename = save.mon)."),
    cmd_row("range", no_func, range_help),
    cmd_row("environment", no_func,
            "If an environment variable MON exists, it will be executed\n"
            "when the monitor is invoked."),
    cmd_row("help", help,
            "[command]\nHelp message printed. [item] denotes item is optional.\n"
            "item... denotes item may be repeated. Individual command\n"
            "help is invoked by help command. All of the help messages\n"
            "may be seen using help*."),
    cmd_row("h", help, ALIAS_MARK),
    cmd_row("?", help, ALIAS_MARK),
    cmd_row("cmd_edit", no_func,
            "The command line editor acts similarly to DOSKEY and NDOSEDIT.\n"
            "Use arrow keys, ESC, and INS/DEL to edit command lines."),
    cmd_row("q", Quit, "\nExit monitor."),
    cmd_row("quit", ReallyQuit, "\nExit monitor."),
    cmd_end(),
};
