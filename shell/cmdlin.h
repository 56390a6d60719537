// Line editor, history and pager.
#pragma once
#include <cstdint>

// Reads one line of at most 255 characters into the 256-byte cmdlin.
void getcmd(char* cmdlin);
// more(0) starts a listing; more(n) counts n lines and returns 0 when the
// user asked to stop.
uint16_t more(uint16_t lines);
