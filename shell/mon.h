// The monitor's spine: command tables, dispatch, the shared scan position and
// the scanner.  Every command-owning module includes this.
#pragma once

#include <cstdint>
#include <cstdio>

#include "kavrin/build.h"

typedef void (*cmd_func)();

struct cmd_struct;
union cmd_target {
    cmd_func func;
    const cmd_struct* tbl;
};

// One command-table row.  cmd_str and help_msg may hold a marker instead of
// text: ALIAS_MARK in help_msg (help comes from the nearest preceding row that
// has some), SUBTABLE_MARK in cmd_str (cmd.tbl is a sub-table).  A row with a
// null cmd_str ends the table.
struct cmd_struct {
    const char* cmd_str;
    cmd_target cmd;
    const char* help_msg;
};

#define ALIAS_MARK (reinterpret_cast<const char*>(static_cast<intptr_t>(-1)))
#define SUBTABLE_MARK (reinterpret_cast<const char*>(static_cast<intptr_t>(-3)))

// Row builders, so that tables read as name, handler, help.  They are macros
// because a marker is an integer turned pointer, which no constexpr function
// may produce; expanded in place they are plain aggregate initializers, and
// the tables stay constant data initialized before the program runs.
void no_func();
#define cmd_row(name, f, help) (cmd_struct{(name), cmd_target{.func = (f)}, (help)})
#define cmd_link(table) (cmd_struct{SUBTABLE_MARK, cmd_target{.tbl = (table)}, nullptr})
#define cmd_end() (cmd_struct{nullptr, cmd_target{.func = no_func}, nullptr})

// The tables, linked from cmd_table in this order.
extern const cmd_struct cmd_table[];
extern const cmd_struct var_cmds[];
extern const cmd_struct expr_cmds[];
extern const cmd_struct mac_cmds[];
extern const cmd_struct cmd_cmds[];
extern const cmd_struct portio_cmds[];
extern const cmd_struct mem_cmds[];
extern const cmd_struct pci_cmds[];

// Shell state.
extern char* cmd_ptr;        // scan position in the text being interpreted
extern char* cmd_start_ptr;  // start of that text
extern build_uint default_base;
extern FILE* in_fp;          // where command lines come from (null: the keyboard)
extern uint16_t quit_flag;   // 0 go on, 1 leave innermost loop, 0xFFFE leave all
extern int16_t last_size;    // width of the plain d and e commands

// The start-up banner (standard output).
void mon_banner();
uint16_t init_mon();
void mon();
void interp(char* end_ptr);
const cmd_struct* cmd_lookup(const cmd_struct* table_ptr);
uint16_t cmd_compare(const char* sample_ptr, const char* template_ptr);

// Scanner.
uint16_t isterm(int c);
uint16_t iswhite(int c);
uint16_t isdelim(int c);
char* skip_white(char* ptr);
char* skip_to_white(char* ptr);
char* skip_to_delim(char* ptr);
int16_t asc_to_hex(int c);
uint16_t getnum(uint32_t* num_ptr);
// 0: no start; 1: start only; 2: start and count ("l count" or an end).
uint16_t getrange(uint32_t* add_ptr, uint32_t* cnt_ptr);
void parmerr(const char* msg);
// The next character of the command source (0..255), or -1 at the end of a
// command file.  (Named mon_getchar: the C library owns getchar.)
int16_t mon_getchar();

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
void Quit();
void ReallyQuit();
// How many command files read may have open at once; a read beyond it fails
// as an open failure does.
constexpr int READ_MAX_DEPTH = 8;
