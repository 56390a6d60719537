// What makes each program more than the monitor body: its name, what build it
// is, and the command-line options only it has.  Each realization defines
// this_program; the shell's option reader (shell/options.cpp) serves the
// options every program shares and adds these to its usage.
// Included by the shell, pci/ and mem/, each realization (hw/dos, win/, lx/),
// the simulated PC's --machine option and kavrin-board.
#pragma once

// One program-specific option.  apply runs once every option has been read
// and found valid, before the start-up touches anything, in the order given;
// it returns -1 to go on, or the exit status to end the program with at once.
struct program_option {
    const char* name;    // the long name, without "--"; null ends the table
    char letter;         // the short letter, or 0 for none
    const char* arg;     // the argument's name in the usage ("FILE"), or null
    const char* help;    // one line for the usage
    int (*apply)(const char* value);
    // The option does the program's whole work and ends it, so a -c line
    // or FILE operand beside it (which would be left unrun) is a usage error.
    bool ends_run = false;
};

struct program_info {
    const char* name;         // the program's file name: "kavrin"
    const char* build;        // what build it is, for --version and the usage
    const char* environment;  // the usage's lines on the variables it reads
    const program_option* options;
};

extern const program_info this_program;
