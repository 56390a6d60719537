// Shared between the console's terminal and key files.
#pragma once

// The descriptor keys are read from (standard input unless a test chose).
int console_fd();

// Nothing read within the time allowed.
constexpr int CONSOLE_NO_BYTE = -1;
namespace console_detail {
// console_term.cpp: the descriptor keys are read from, and whether it was
// chosen in place of standard input (console_use_fd): it stands for a
// keyboard, so its bytes count as keys typed ahead even though it is a pipe.
extern int in_fd;
extern bool chosen_fd;
// console_keys.cpp: the decoder's state between keys: the end of the input
// was seen, one byte read ahead and not yet used (or CONSOLE_NO_BYTE), the
// second result of a two-result key (or CONSOLE_NO_BYTE).
extern bool input_ended;
extern int pushed_back;
extern int queued;
}  // namespace console_detail
// Raw mode again, if the terminal lost it while the program was stopped
// (called before the program waits for a key).
void console_keep_raw();

// What a key that console_getch delivers is: an ordinary key, the prefix of
// a two-result key, or the scan code that follows the prefix.
enum console_key_part { CONSOLE_KEY_PLAIN, CONSOLE_KEY_PREFIX, CONSOLE_KEY_SCAN_CODE };
// Ctrl+@'s scan code behind the prefix 0 (no editing key).
constexpr int CONSOLE_SC_CTRL_AT = 3;
// console_lines.cpp: each key delivered (-1 for the end of the input), and
// the moment before the console waits for a key.
void console_line_key(int key, console_key_part part);
void console_line_waiting();
