// Build-time differences between the two builds made from one monitor body.
// KAVRIN_WIN is 1 for kavrinwin (the Windows build) and 0 for kavrin and
// kavrinlx (the DOS build); the build system defines it for each copy of the
// body.
// Included by the monitor body (shell/, expr/, pci/) and the contract hw/hw.h.
#pragma once
#include <cstdint>

#ifndef KAVRIN_WIN
#define KAVRIN_WIN 0
#endif

#if KAVRIN_WIN
// The Windows build keeps its counters, flags and some shell state in 32 bits.
typedef uint32_t build_uint;
typedef int32_t build_int;
#else
// The DOS build is 16-bit code: its counters and flags are 16 bits wide.
typedef uint16_t build_uint;
typedef int16_t build_int;
#endif
