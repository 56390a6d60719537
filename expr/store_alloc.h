// Where the variable and macro stores get their fixed areas from.  The areas
// are taken once at start-up; tests point store_alloc at an allocator that
// fails to show what the stores do without them.
#pragma once
#include <cstddef>

extern void* (*store_alloc)(size_t size);
void store_free(void* area);
