// Test hooks of the DOS/16M stand-in: switches that make the extender or DOS
// refuse, and what tests need to see of its state.  Only tests include this,
// and link test_hooks.cpp, which is a library of its own (kavrin_dos16m_test_hooks).
#pragma once

#include "platform/dos16m/dos16m.h"

namespace dos16m_test {

// Forgets every descriptor, DOS block, vector and switch; the next call into
// the stand-in starts it again on the current sim::machine().  (A change of
// machine alone also starts the stand-in afresh, keeping the switches.)
void reset();

// Number of descriptors allocated now (windows and DOS blocks alike).
int live_descriptors();
// Size of the fixed descriptor table.
int descriptor_capacity();
// Base and limit of an allocated descriptor; false for any other selector.
bool descriptor_of(uint16_t sel, uint32_t* base, uint32_t* limit);

// D16SETPASSUP answers 0.
void set_passup_refused(bool on);
// Paging on: D16GETPHYSICALADDRESS gives 0xFFFFFFFF for program memory.
void set_paging(bool on);
// The descriptor table is full: every allocation of a descriptor fails.
void set_descriptors_exhausted(bool on);
// DOS refuses to free memory (D16FREEMEM answers 0).
void set_freemem_refuses(bool on);

// The register block as the last DPMI function 0x0300 received it, and its
// BL/BH/CX; `calls` counts the 0x0300 requests since reset().
struct rm_call {
    _dpmi32 block;
    uint8_t intno;
    uint8_t bh;
    uint16_t cx;
    int calls;
};
const rm_call& last_rm_call();
// Makes the DPMI host fail function 0x0300 (carry set, block untouched).
void set_rm_call_fails(bool on);

// The paragraph count of the last DOS allocation request (function 0x48).
uint16_t last_dos_alloc_paragraphs();

// The user's break key as DOS sees it: real-mode interrupt 0x23 is raised.
void press_break();
// Whether the DOS default handler of interrupt 0x23 ran (it ends the
// program; with this hook set by tests it records instead of exiting).
void set_default_break_records(bool on);
bool default_break_ran();

}  // namespace dos16m_test
