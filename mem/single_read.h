// -1 / --single-read, an option of every program: the memory displays build
// their character column from the elements they have read, so that each
// element is one read of its width and nothing is read twice.  Without it a
// word or long-word display reads the line's bytes again for the column.
#pragma once
#include <cstdint>

#include "kavrin/program.h"

extern uint16_t single_read_flag;

// Sets single_read_flag; -1 (go on).
int use_single_read(const char* value);

inline constexpr program_option SINGLE_READ_OPTION{
    "single-read", '1', nullptr, "memory displays read each element once", use_single_read};
