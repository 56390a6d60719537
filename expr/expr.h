// Expressions.
#pragma once
#include <cstdint>

// Reads one expression at cmd_ptr: 1 with *e_ptr set and cmd_ptr behind it,
// or 0 with cmd_ptr and *e_ptr untouched.
uint16_t getexpr(uint32_t* e_ptr);
