// Line editor, history and pager.
#pragma once
#include <cstddef>
#include <cstdint>

#include "kavrin/build.h"

// Reads one line of at most 255 characters into the 256-byte cmdlin.  Typed
// at the keyboard, the editor takes no more; a longer line from anywhere else
// (-c, a file, a pipe) is read to its end and refused whole: cmdlin is then
// empty and a failure names where the line stood (cl_source).
void getcmd(char* cmdlin);
// 1 when the last getcmd came to the end of its source (or a read error)
// without a line: quit_flag is then set, and the empty line is no answer.
uint16_t input_ended();
// What a question does when its answer never came (input_ended, or the end
// of the keys at the pager or the interactive enter): one line that says
// so and what is not done, "Input ended before an answer: WHAT", as a
// failure; the rest of the line is not started, and the input counts as
// used up.  The caller then does nothing of what it asked for.
void answer_never_came(const char* what);
// 1 once answer_never_came has been called in this run.
uint16_t question_unanswered();

// Where the lines that are not typed come from, for that message: a file's
// name (null: standard input) and the number of the last line read from it.
// For the program's -c lines c_line_ends holds, for each -c in order, the
// number of its last line, then 0; it is null for any other source.
struct line_source {
    const char* name;
    unsigned long line;
    const unsigned long* c_line_ends;
};
extern line_source cl_source;
// more(0) starts a listing; more(n) counts n lines and returns 0 when the
// user asked to stop.
uint16_t more(uint16_t lines);
// Whether more() can stop for an answer: only with a person at the
// terminal.  Otherwise a listing may hold its lines and write them in
// blocks, as no prompt can come between them.
bool more_can_pause();

// One editing key: cc is 8 or 27, or 0 to read an extended key's code from
// the command source first.  *idxptr is the cursor index.  1 if it was an
// editing key, else 0.
uint16_t cl_edit(int16_t cc, uint16_t* idxptr, char* cmdlin);

// History ring.
// Number of lines saved so far; history lines are numbered 0 (oldest) to
// curr_line - 1 (newest).
extern build_int curr_line;
// (Re)creates the ring of size bytes; history stays off after a failure.
void hbuf_malloc(uint16_t size);
// 1 if the line was added to the ring.
uint16_t save_cmd_line(const char* cmdlin);
// Keeps the history in the file at path as well (null or empty: no file):
// the ring starts with the file's last lines, and history_file_add appends
// each line the ring stores.  A file that cannot be read or written is
// reported in one line on the error stream, and then left alone.
void history_file(const char* path);
void history_file_add(const char* cmdlin);
// Shows history line `line` in place of the line being edited; 0 if that
// line is not available (then nothing changes).
uint16_t restore_cmd(build_int line, uint16_t* idxptr, char* cmdlin);

// Where the editor and the pager get keys and put characters.  They default
// to the command source (mon_getchar), the console services (kbhit, getch)
// and standard output; tests point them at a scripted keyboard.
extern int16_t (*cl_getchar)();
extern int (*cl_kbhit)();
extern int (*cl_getch)();
extern int (*cl_is_terminal)();
extern void (*cl_putc)(char c);
// How the ring is allocated (tests make it fail).
extern void* (*cl_malloc)(size_t size);
// Writes s n times through cl_putc: the editor's, the ring's and the pager's
// screen output.
void cl_put_times(const char* s, int n);
