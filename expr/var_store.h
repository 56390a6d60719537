// Inside the variable store: what its commands need beyond var.h.
#pragma once
#include <cstdint>

// The records in creation order: var_first(), then var_next(record), null at
// the end.  A record starts with its NUL-terminated name.
const char* var_first();
const char* var_next(const char* record);
// The value field of a record.
const unsigned char* var_field(const char* record);
// Removes the variable named at name_ptr: 1, or 0 after "Variable not found".
uint16_t deletevar(const char* name_ptr);
