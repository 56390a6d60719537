// The shell proper: the command loop and interpreter, the table lookup, help
// and the scripting commands.  Command tables are declared in
// shell/cmd_table.h, the scanner in shell/scan.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "shell/cmd_table.h"

extern uint16_t quit_flag;   // 0 go on, 1 leave innermost loop, 0xFFFE leave all

// The start-up banner (standard output), and the version number it names.
extern const char mon_version[];
void mon_banner();
// Gives the body its start state: the shell's flags, the default base, the
// keyboard as input, the width of d and e, and empty variable and macro
// stores (start_state.cpp).  The bridge start-up, InitPci, comes after it.
void mon_start_state();
void mon();
void interp(char* end_ptr);
const cmd_struct* cmd_lookup(const cmd_struct* table_ptr);

// Help (help.cpp).
void help();
void help_individual(const cmd_struct* table_ptr);
void help_all(const cmd_struct* table_ptr);
void help_list(const cmd_struct* table_ptr);
void print_cols(const char* ptr, int16_t col_width);

// Scripting commands.
char* scan_back(char* ptr);
void again();
// The repeat copy's allocator (std::malloc; fault tests replace it).
extern void* (*repeat_alloc)(size_t size);
void echo();
void monWait();
void set_base();
void save_all();
void read_file();
// 1 while lines come from a command file that read opened, 0 while they
// come from the run's own input (the keyboard, a pipe, -c or FILE).
uint16_t in_command_file();
void Quit();
void ReallyQuit();
// How many command files read may have open at once; a read beyond it fails
// as an open failure does.
constexpr int READ_MAX_DEPTH = 8;
