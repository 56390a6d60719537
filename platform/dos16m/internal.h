// State shared by the pieces of the DOS/16M stand-in: the DPMI host's
// descriptor table and vectors, DOS, and the switches tests turn on.
#pragma once

#include <cstdint>

#include "platform/dos16m/dos16m.h"
#include "platform/sim/sim.h"

namespace d16 {

// The machine the stand-in started on; null before the start.  boot() starts
// the stand-in (descriptor table, DOS's own vectors, the console's break key)
// on sim::machine() when it has not started.  Installing another machine
// (a test may) makes the stand-in forget the one it ran on, so a machine
// that is set is always the installed one.
extern sim::Machine* current_machine;
extern sim::Faults* current_faults;  // current_machine->faults(), looked up once
void boot_on(sim::Machine& m);
[[gnu::cold, gnu::noinline]] void boot_installed();
inline void boot() {
    if (!current_machine) [[unlikely]]
        boot_installed();
    // Started now: the per-access paths inlined behind this need not test
    // for the start again.
    if (!current_machine) __builtin_unreachable();
}
inline sim::Machine& machine() {
    boot();
    return *current_machine;
}
inline sim::Faults& faults() {
    boot();
    return *current_faults;
}

struct switches_t {
    bool passup_refused = false;
    bool paging = false;
    bool descriptors_exhausted = false;
    bool freemem_refuses = false;
    bool rm_call_fails = false;
    bool default_break_records = false;
};
extern switches_t the_switches;
inline switches_t& switches() { return the_switches; }

// Forgets all state; the next boot() starts afresh.
void shutdown();
// Routes the console's break keys (Ctrl+C, Ctrl+Break) to DOS, which raises
// real-mode interrupt 0x23.
void connect_break_key();

// --- the DPMI host (interrupt 0x31) ---
// The registers a DPMI call takes and returns; carry set means failure, with
// the DPMI error code in ax.
struct dpmi_regs {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0;
    bool carry = false;
    _dpmi32* es_edi = nullptr;  // function 0x0300's register block
};
void int31(dpmi_regs& r);
// The descriptor functions themselves are in descriptor_table.h.  reset:
// every descriptor free, as the extender starts; empty: none live and none
// free, as before the start (an allocation then starts the stand-in).
void descriptor_table_reset();
void descriptor_table_empty();

// As many as a selector can name (its index has 13 bits): every selector
// with its low three bits clear is then in the table, and only the null one
// is not a descriptor.
constexpr int DESCRIPTORS = 8192;

// The real-mode interrupt vector table in the machine's RAM.
RMVECTOR ivt_get(unsigned intno);
void ivt_set(unsigned intno, RMVECTOR v);

// --- the extender ---
bool set_passup(unsigned intno);
void extender_reset();
void set_pm_vector(unsigned intno, d16_handler h);
// A real-mode interrupt raised by DOS or the BIOS: runs what its vector
// points to (the extender's pass-up stub, or DOS's own handler).
void raise_rm_interrupt(unsigned intno);

// --- DOS ---
// DOS function 0x48 (allocate `paras` paragraphs): physical address of the
// block, or 0xFFFFFFFF.  Function 0x49: false when `phys` is no block.
uint32_t dos_alloc(uint16_t paras);
bool dos_free(uint32_t phys);
// The block holding physical address `phys`: true with its base, its size
// and the selector the extender made for it (sel may be null).
bool dos_block_of(uint32_t phys, uint32_t* base, uint32_t* size, uint16_t* sel);
void dos_set_selector(uint32_t base, uint16_t sel);
// DOS's own handler of interrupt 0x23: ends the program.
void dos_default_break();
void dos_reset();
// Ends the program the way the break signal does (async-signal-safe).
void end_program_on_break();
constexpr RMVECTOR DOS_BREAK_VECTOR = 0x00700ABCu;  // inside the DOS kernel

// The test hooks' records.
struct records_t {
    _dpmi32 rm_block{};
    uint8_t rm_intno = 0, rm_bh = 0;
    uint16_t rm_cx = 0;
    int rm_calls = 0;
    uint16_t last_alloc_paras = 0;
    bool default_break_ran = false;
};
records_t& records();

}  // namespace d16
