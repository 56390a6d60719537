// The command line that every program shares, and how it sets up the run:
// read before anything else is touched (no driver, no machine, no device).
#pragma once
#include <cstdint>
#include <cstdio>

struct mon_args {
    const char** lines;  // the -c lines, in order
    int nlines;
    const char* file;    // the FILE operand, or null
    uint16_t from_stdin; // FILE was "-": the script is standard input
    uint16_t quiet;      // -q
    uint16_t errexit;    // -e
};

// Reads the options of argv: the shared ones and the program's own
// (kavrin/program.h).  --help, --version and every usage error are answered
// here.  Returns -1 to go on, with *args filled and the program's options
// applied, or the status the program ends with.
int read_options(int argc, char** argv, mon_args* args);

// Where the lines of the run come from: a stream of the -c lines or the FILE
// operand, or null for standard input (the keyboard, or a pipe).  A FILE that
// cannot be opened is reported in one line on standard error; *fp is then
// null and the result is the exit status (else -1).
int open_script(const mon_args* args, FILE** fp);

// How this run takes its lines; set by main before the start-up.
extern uint16_t quiet_flag;    // no banner, no device list; in a script no prompt, no echo
extern uint16_t script_flag;   // lines come from -c, FILE or a pipe, not from a person
extern uint16_t errexit_flag;  // a script ends with status 1 at its first failed command

// Ends the program with status 1 when errexit_flag is set and a command has
// reported an error since the script began (kavrin/failure.h).
void end_script_on_failure();

// The status of a run that ended normally: 0, or 1 with one line on standard
// error when what the commands printed could not all be written to standard
// output (a full disk, a pipe whose reader has gone, a closed descriptor),
// since a listing that was lost is no success.
int output_status();

// Whether output was lost (lost_output.cpp): a write to standard output
// failed, other than one to a terminal that a break or a stop interrupted.
// The verdict, once given, holds for the run.
bool output_lost();
// When output was lost: one line on standard error saying so, and true.
bool report_lost_output();
// Ends the program with status 1 and that line when output was lost: behind
// every command, so that nothing more is printed into a lost output.
void end_run_on_lost_output();
