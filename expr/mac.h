// The macro store.
#pragma once
#include <cstdint>

void init_mac();
// Runs the macro named at cmd_ptr: nonzero when it was one.
uint16_t macexecute();
