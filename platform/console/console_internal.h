// Shared between the console's terminal and key files.
#pragma once

// The descriptor keys are read from (standard input unless a test chose).
int console_fd();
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
