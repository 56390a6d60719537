// The macro store.
#pragma once
#include <cstdint>
#include <cstdio>

void init_mac();
// Runs the macro named at cmd_ptr: nonzero when it was one.
uint16_t macexecute();
// Writes every macro as a define line; name is used in the error message.
void save_macs(FILE* fp, const char* name);
