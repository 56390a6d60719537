// The variable store.
#pragma once
#include <cstdint>
#include <cstdio>

void init_vars();
// Pointer to the 4 value bytes (little-endian, possibly unaligned) of the
// variable whose name starts at name_ptr (ending at a delimiter), or null.
unsigned char* find_var(const char* name_ptr);
// Reads and writes the value behind a find_var pointer.
uint32_t var_value(const unsigned char* v);
void set_var_value(unsigned char* v, uint32_t value);
// Sets (creating if needed) a variable: 1, or 0 after "Out of variable space...".
uint16_t setvar(const char* name_ptr, uint32_t value);
// Operand reader of the evaluator: the variable named at cmd_ptr (blanks
// skipped): 1 with its value and cmd_ptr behind the name, or 0 untouched.
uint16_t getvar(uint32_t* num_ptr);
// NAME = expression / NAME = at cmd_ptr: 1 when carried out, else 0 with
// cmd_ptr unchanged.
uint16_t interp_setvar();
// Writes every variable as an assignment line whose value reads back the same
// in any base (00000005h); name is used in the error message.
void save_vars(FILE* fp, const char* name);
