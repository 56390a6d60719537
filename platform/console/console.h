// The PC console on a Linux terminal: the keyboard as the C run time's
// kbhit/getch deliver it, and the break keys as events.
//
// On a terminal the console switches to raw mode (no echo, one byte at a
// time, Ctrl+C and Ctrl+\ still raise their signals) and puts the settings
// back on every way out: a normal end, a fatal signal, and around a Ctrl+Z
// suspend (raw again after fg).  Input that is not a terminal is read byte by
// byte with the same key decoding, and its end is reported as -1.
//
// Keys as getch delivers them:
//   - printable bytes as they are; Backspace (0x7F or 8) as 8; Enter (13, 10
//     or 13 10) as 13; a lone Escape (no further byte within a short pause)
//     as 27;
//   - arrows, Home, End, Insert, Delete, Page Up/Down in their xterm and VT
//     forms as two results: the extended-key prefix (0, or what
//     console_set_ext_prefix chose), then the PC scan code;
//   - a NUL byte (Ctrl+@) as 0 then 3, as the PC keyboard gives it;
//   - escape sequences of other keys are dropped whole.
#pragma once

enum console_event {
    CONSOLE_CTRL_C = 0,      // Ctrl+C: the break key
    CONSOLE_CTRL_BREAK = 1,  // Ctrl+\ stands for the PC's Ctrl+Break
};

// Called from a signal handler: it may only store to a volatile or atomic
// flag.  An event with no callback ends the program as its signal would
// (after the terminal is put back).
typedef void (*console_break_fn)();
void console_on_break(console_event ev, console_break_fn fn);

// The first result of a two-result key: 0 (the DOS keyboard service) or 0xE0
// (the Windows console's cursor block).  Ctrl+@ always uses 0.
void console_set_ext_prefix(int prefix);

// Takes over standard input: raw mode on a terminal, the signal handlers, and
// the restore at exit.  Idempotent; console_kbhit and console_getch call it
// when nobody did.  Call it at start-up, before the first prompt, so that no
// key is echoed by the terminal.
void console_open();
// Puts the terminal settings back (also done at exit and on fatal signals).
void console_close();
// True when standard input is a terminal.
bool console_is_terminal();
// True when standard input is a script (a file or a pipe, not a keyboard):
// its bytes are command lines, never keys typed ahead, so console_kbhit
// answers 0 for them and nobody waits for a person's reply.
bool console_is_script();

// Nonzero when console_getch would return at once: a key is waiting or the
// input has ended.  Never waits.  A script's unread bytes and its end are no
// key (see console_is_script).
int console_kbhit();
// The next key, unechoed; waits for it without using the processor (stdout is
// flushed first, so the prompt and the echo are on the screen).  -1 at the end
// of the input, and every time after.
int console_getch();

// The command lines the program reads, for a recorder of what each does:
// fn(text) for each line that the delivered keys complete (Enter, or the end
// of the input after some text) and for each line of a file read with the
// C run time's fgetc (the monitor's command files); fn(nullptr) just before
// the console waits for a key.  Backspace and Escape are followed; a line
// edited with cursor or history keys carries a remark that it may differ.
typedef void (*console_line_fn)(const char* line);
void console_on_line(console_line_fn fn);

// For tests, in kavrin_console_test_hooks (console_test_hooks.cpp), which
// only tests link: read keys from fd instead of standard input, with the decoder
// started afresh.  Raw mode applies only to the descriptor the console was
// opened on, if that was a terminal.
void console_use_fd(int fd);
// For tests: forget the decoder's state and the end of input.
void console_reset_for_test();
