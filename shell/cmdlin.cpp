// The line reader and its editing keys.  The editor moves the screen cursor
// only with backspaces and redraws by writing characters, so it works on any
// console that honours a backspace.
#include "shell/cmdlin.h"

#include <cstdio>
#include <cstring>

#include "hw/hw.h"
#include "kavrin/failure.h"
#include "shell/mon.h"
#include "shell/options.h"
#include "shell/scan.h"

namespace {

void std_putc(char c) { std::putchar(static_cast<unsigned char>(c)); }

constexpr uint16_t LINE_CHARS = 255;  // characters of text in the 256-byte line

// PC scan codes of the editing keys that arrive behind the prefix.
constexpr int16_t KEY_HOME = 71, KEY_UP = 72, KEY_LEFT = 75, KEY_RIGHT = 77, KEY_END = 79,
                  KEY_DOWN = 80, KEY_INSERT = 82, KEY_DELETE = 83;
constexpr int16_t KEY_BACKSPACE = 8, KEY_ESCAPE = 27;
// The Windows console's prefix for the cursor block; accepted from the
// keyboard in both builds, so those keys never turn into two characters.
constexpr int16_t PREFIX_CURSOR_BLOCK = 0xE0;

build_int history_line;  // the history line being shown
uint16_t no_line = 0;    // the last read found the source used up
uint16_t unanswered = 0; // a question's answer never came in this run
uint16_t open_line = 0;  // ... and left the screen's line without its end
uint16_t cl_mode = 0;    // 0 overwrite, 1 insert

void put(char c) { cl_putc(c); }
void put_text(const char* s) { cl_put_times(s, 1); }

bool from_keyboard() { return in_fp == nullptr || in_fp == stdin; }
// A person types the lines: the editor's limit is theirs to see.  Lines from
// anywhere else are never cut.
bool from_person() { return in_fp == nullptr && cl_is_terminal(); }

// Cursor at the end of the text: erase the character before it.
void rub_out(uint16_t& idx, char* cmdlin) {
    put_text("\b \b");
    --idx;
    cmdlin[idx] = '\0';
}

void delete_key(uint16_t& idx, char* cmdlin) {
    if (cmdlin[idx] != '\0') {
        size_t rest = std::strlen(cmdlin + idx + 1);
        std::memmove(cmdlin + idx, cmdlin + idx + 1, rest + 1);
        put_text(cmdlin + idx);
        put(' ');
        cl_put_times("\b", static_cast<int>(rest) + 1);
    } else if (idx > 0) {
        rub_out(idx, cmdlin);
    }
}

void escape_key(uint16_t& idx, char* cmdlin) {
    while (idx > 0) rub_out(idx, cmdlin);
}

// A character typed at the cursor; false when the line had no room for it.
bool type_char(char c, uint16_t& idx, char* cmdlin) {
    if (cmdlin[idx] == '\0') {
        if (idx >= LINE_CHARS) return false;
        cmdlin[idx++] = c;
        put(c);
        return true;
    }
    if (cl_mode == 0) {
        cmdlin[idx++] = c;
        put(c);
        return true;
    }
    // The text here runs from the cursor to the first NUL behind it (an
    // Escape may have cleared positions before the cursor).
    size_t end = idx + std::strlen(cmdlin + idx);
    if (end > LINE_CHARS - 1) return false;
    // The moving NUL may land on a character cut off by an Escape: blank
    // that column too, so the screen shows what the buffer holds.
    bool covers_tail = cmdlin[end + 1] != '\0';
    std::memmove(cmdlin + idx + 1, cmdlin + idx, end - idx + 1);
    cmdlin[idx] = c;
    put_text(cmdlin + idx);
    if (covers_tail) put(' ');
    ++idx;
    cl_put_times("\b", static_cast<int>(end + 1 - idx) + (covers_tail ? 1 : 0));
    return true;
}

}  // namespace

line_source cl_source = {nullptr, 0, nullptr};

void cl_put_times(const char* s, int n) {
    for (int i = 0; i < n; ++i)
        for (const char* p = s; *p; ++p) cl_putc(*p);
}

int16_t (*cl_getchar)() = mon_getchar;
int (*cl_kbhit)() = kbhit;
int (*cl_getch)() = getch;
int (*cl_is_terminal)() = kbdIsTerminal;
void (*cl_putc)(char c) = std_putc;

uint16_t cl_edit(int16_t cc, uint16_t* idxptr, char* cmdlin) {
    uint16_t& idx = *idxptr;
    if (cc == KEY_BACKSPACE) {
        if (idx == 0) return 1;
        if (cmdlin[idx] == '\0') {
            rub_out(idx, cmdlin);
        } else {
            put('\b');
            --idx;
            delete_key(idx, cmdlin);
        }
        return 1;
    }
    // KEPT: Escape clears only what stands before the cursor; the rest stays
    // in the buffer, cut off, as the editor has always done.
    if (cc == KEY_ESCAPE) {
        escape_key(idx, cmdlin);
        return 1;
    }
    if (cc != 0) return 0;

    switch (cl_getchar()) {
    case KEY_HOME:
        cl_put_times("\b", idx);
        idx = 0;
        return 1;
    case KEY_UP:
        if (history_line > 0) {
            --history_line;
            if (!restore_cmd(history_line, idxptr, cmdlin)) ++history_line;
        }
        return 1;
    case KEY_LEFT:
        if (idx > 0) {
            --idx;
            put('\b');
        }
        return 1;
    case KEY_RIGHT:
        if (cmdlin[idx] != '\0') put(cmdlin[idx++]);
        return 1;
    case KEY_END:
        while (cmdlin[idx] != '\0') put(cmdlin[idx++]);
        return 1;
    case KEY_DOWN:
        if (history_line < curr_line - 1) {
            ++history_line;
            if (!restore_cmd(history_line, idxptr, cmdlin)) --history_line;
        } else {
            // KEPT: Down past the newest line clears the input but keeps
            // history_line, so Up then shows the line before the newest.
            escape_key(idx, cmdlin);
        }
        return 1;
    case KEY_INSERT:
        cl_mode ^= 1;
        return 1;
    case KEY_DELETE:
        delete_key(idx, cmdlin);
        return 1;
    default:
        return 0;  // also the end of the source right after a prefix
    }
}

namespace {

void no_echo(char) {}

// Reads the line; true when the source failed (a read error) on the way.
// *too_long: the line had more characters than the buffer holds; it is read
// to its end all the same, so that its rest is no line of its own.
bool read_line(char* cmdlin, bool* too_long) {
    history_line = curr_line;
    cl_mode = 0;
    std::memset(cmdlin, 0, LINE_CHARS + 1);
    uint16_t idx = 0;
    const bool person = from_person();
    *too_long = false;
    if (!person) ++cl_source.line;
    for (;;) {
        int16_t c = cl_getchar();
        // In a command file only 0, 8 and 27 are editing keys: its other bytes
        // are text, 0xE0 included.
        if (c == 0 || (c == PREFIX_CURSOR_BLOCK && from_keyboard())) {
            cl_edit(0, &idx, cmdlin);
            continue;
        }
        if (c < 0) {
            // The end of the keyboard input counts as the end of a file.  A
            // read error ends the line and exhausts the source, as its end would.
            bool error = !from_keyboard() && std::ferror(in_fp);
            cmdlin[idx] = '\0';
            if (idx == 0 || error) {
                quit_flag = 1;
                no_line = 1;
            }
            // The run's own input ends its last line on the screen, so that
            // whatever runs next (the shell that ran a script) starts on a
            // line of its own; a command file read by read ends as it is.
            if (!in_command_file() && !error) put('\n');
            open_line = (!error && (in_command_file() || cl_putc == no_echo)) ? 1 : 0;
            return error;
        }
        if (c == KEY_BACKSPACE || c == KEY_ESCAPE) {
            cl_edit(c, &idx, cmdlin);
            continue;
        }
        if (c == 10 || c == 13) {
            uint16_t saved = 0;
            // KEPT: a line ended with the cursor at column 0 runs but is not
            // kept; the count restarts at 0 where the DOS build's 16 bits wrap.
            if (idx != 0 && !*too_long) {
                saved = save_cmd_line(cmdlin);
                curr_line += saved;
                if (curr_line < 0) curr_line = 0;
            }
            put('\n');
            // Behind the line's end: a failure to keep it is told on a line of its own.
            if (saved) history_file_add(cmdlin);
            return false;
        }
        if (!type_char(static_cast<char>(c), idx, cmdlin) && !person) *too_long = true;
    }
}

// "FILE:LINE", "standard input:LINE", or which -c.
void name_line(char* buf, size_t size) {
    const line_source& s = cl_source;
    if (s.c_line_ends == nullptr) {
        std::snprintf(buf, size, "%s:%lu", s.name ? s.name : "standard input", s.line);
        return;
    }
    unsigned long first = 1;
    int k = 0;
    while (s.c_line_ends[k] != 0 && s.c_line_ends[k] < s.line) first = s.c_line_ends[k++] + 1;
    if (s.c_line_ends[k] == first) std::snprintf(buf, size, "-c %d", k + 1);
    else std::snprintf(buf, size, "-c %d, line %lu", k + 1, s.line - first + 1);
}

}  // namespace

// A quiet script's lines are read without echo: nothing the reader would
// write reaches the screen, except a read error's message.
void getcmd(char* cmdlin) {
    void (*shown)(char) = cl_putc;
    if (quiet_flag && script_flag) cl_putc = no_echo;
    no_line = 0;
    open_line = 0;
    bool too_long = false;
    bool error = read_line(cmdlin, &too_long);
    cl_putc = shown;
    if (too_long) {
        // Nothing of it runs: a cut command could do what nobody wrote.
        char where[300];
        name_line(where, sizeof where);
        cmdlin[0] = '\0';
        failmsg("%s: line longer than %d characters, not run\n", where, int(LINE_CHARS));
    }
    if (error) {
        put_text("file error on input device!\n");
        failure_seen = 1;
    }
}

uint16_t input_ended() { return no_line; }
uint16_t question_unanswered() { return unanswered; }

void answer_never_came(const char* what) {
    // A question's text ends without a line end, and the end of a quiet
    // script or of a command file is not echoed: the message starts a line
    // of its own.
    if (open_line) std::putchar('\n');
    open_line = 0;
    std::fflush(stdout);
    failmsg("Input ended before an answer: %s\n", what);
    unanswered = 1;
    quit_flag = quit_flag == 0xFFFE ? quit_flag : 1;
    // As a break does: the commands behind it on the line do not start.
    cntrlCFlag = 1;
}
