// The allocator behind the variable and macro stores' fixed areas.
#include "expr/store_alloc.h"

#include <cstdlib>

void* (*store_alloc)(size_t size) = std::malloc;

void store_free(void* area) { std::free(area); }
