// The scanner: the shared scan position, the character classes and skips,
// numbers, ranges, the parameter-error report and the character source of
// command lines.  Command handlers take their arguments through these.
//
// The scanner and the evaluator use each other: getrange reads its operands
// through getexpr (expr/expr.h), and the evaluator reads its numbers through
// getnum.  That is the grammar (a range is made of expressions, an
// expression of numbers), not a layering fault.
#pragma once

#include <cstdint>
#include <cstdio>

#include "kavrin/build.h"

extern char* cmd_ptr;        // scan position in the text being interpreted
extern char* cmd_start_ptr;  // start of that text
extern build_uint default_base;
extern FILE* in_fp;          // where command lines come from (null: the keyboard)

uint16_t isterm(int c);
uint16_t iswhite(int c);
uint16_t isdelim(int c);
char* skip_white(char* ptr);
char* skip_to_white(char* ptr);
char* skip_to_delim(char* ptr);
int16_t asc_to_hex(int c);
// Whole-word, case-sensitive match of the template at sample_ptr: its length
// when the sample goes on with a delimiter, else 0 (so db100 is not db).
uint16_t cmd_compare(const char* sample_ptr, const char* template_ptr);
uint16_t getnum(uint32_t* num_ptr);
// 1 when getnum would read the word at word (up to its delimiter) as a
// number in the base in force, which is then no name of a variable.
uint16_t reads_as_number(const char* word);
// 0: no start; 1: start only; 2: start and count ("l count" or an end).
uint16_t getrange(uint32_t* add_ptr, uint32_t* cnt_ptr);
void parmerr(const char* msg);
// The next character of the command source (0..255), or -1 at the end of a
// command file.  (Named mon_getchar: the C library owns getchar.)
int16_t mon_getchar();
