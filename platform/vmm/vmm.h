// The VMM stand-in: the Windows 95 kernel as the memory-access driver and
// the Win32 stand-in see it, over the simulated PC (platform/sim/sim.h).
//
// - A 32-bit linear address space with page tables onto the machine's
//   physical memory: the system arena (PR_SYSTEM, from 0xC0000000), the
//   shared arena (PR_SHARED, from 0x80000000) and the private arena
//   (PR_PRIVATE, from 0x00400000) where the program's heap lives.
// - The page services, the debug print service and the Configuration
//   Manager's enumerator function (vxd_abi.h, Services), reached by a driver
//   through the table that call_control_proc hands it.
// - For the Win32 stand-in: ring-3 loads and stores through linear
//   addresses, and program memory with linear addresses (the heap).
//
// The state belongs to the process's machine (sim::machine()); when a test
// installs another machine, the address space starts empty again.
//
// Environment:
//   KAVRIN_VXD_LOG   file that receives the debugger's output (appended);
//                    default $XDG_STATE_HOME/kavrin/mapgate.log, else
//                    ~/.local/state/kavrin/mapgate.log.
//   KAVRIN_VMM_FAIL  comma-separated service names that fail, e.g.
//                    "_PageCommitPhys,_CopyPageTable"; NAME@N makes only the
//                    Nth call of that service fail.
#pragma once

#include <cstdint>
#include <string>

#include "platform/vmm/vxd_abi.h"

namespace vmm {

// --- loading drivers --------------------------------------------------------

// Sends one control message to a driver, with the registers a VxD gets and
// the service table in them.  For W32_DEVICEIOCONTROL the answer is the
// driver's EAX (0 success, else the error code); for the other messages it
// is CONTROL_OK when the driver left the carry clear, else CONTROL_FAILED.
constexpr uint32_t CONTROL_OK = 0;
constexpr uint32_t CONTROL_FAILED = 1;
uint32_t call_control_proc(const DDB* ddb, uint32_t message, DIOCParams* params);
inline bool control_succeeded(uint32_t answer) { return answer == CONTROL_OK; }
// One W32_DEVICEIOCONTROL with a parameter block filled as the system fills
// it for a program's DeviceIoControl: the driver's answer.  The Win32
// stand-in sends every request this way, and so do the tests that load the
// driver themselves.  Inline: every window costs two requests.
inline uint32_t device_io_control(const DDB* ddb, uint32_t code, void* in, uint32_t in_size, void* out,
                                  uint32_t out_size, uint32_t* returned) {
    DIOCParams p{};
    p.dwIoControlCode = code;
    p.lpvInBuffer = in;
    p.cbInBuffer = in_size;
    p.lpvOutBuffer = out;
    p.cbOutBuffer = out_size;
    p.lpcbBytesReturned = returned;
    return call_control_proc(ddb, W32_DEVICEIOCONTROL, &p);
}
// The table handed to drivers (also callable directly by tests).
const Services& services();

// --- the Win32 program's view ------------------------------------------------

// One ring-3 load or store of width 1, 2 or 4 at a linear address: one bus
// cycle of that width at the translated physical address.  An access that
// crosses into a page that is not physically adjacent becomes one cycle per
// byte.  A page that is not present, not user-accessible or (for a store)
// not writable is a page fault: reported on the error stream with the
// address, and the program is aborted (see set_page_fault_handler).  A load
// that faults gives 0xFFFFFFFF when the handler returns.
uint32_t lin_read(uint32_t linear, int width);
void lin_write(uint32_t linear, uint32_t value, int width);

// Translation as the processor does it (present pages only), for ring-3 use:
// true and *phys, or false.
bool lin_to_phys(uint32_t linear, uint32_t* phys);

// Program memory with a linear address: len bytes of physically contiguous
// program memory (sim::Machine::reserve_program_memory), mapped user and
// writable into the private arena.  Returns the host pointer through which
// the program uses it (null when memory or linear space is refused) and
// stores its linear address in *linear, which keeps the low 12 bits of the
// block's physical address.  free_program_memory unmaps a block by its host pointer (the
// physical memory is kept, for the caller to hand out again with
// map_program_memory).
void* alloc_program_memory(uint32_t len, uint32_t* linear);
bool free_program_memory(void* block);
// Maps physical program memory [phys, phys + len) again; returns the linear
// address of phys (keeping its low 12 bits), or 0.
uint32_t map_program_memory(uint32_t phys, uint32_t len);
// The linear address of a host pointer into a mapped program block, or 0.
uint32_t linear_of(const void* p);

// --- the devnodes of the Configuration Manager --------------------------------

// The devnode of PCI function bus/dev/fn (bus numbers as the firmware gave
// them), and of the n-th device of the other buses; the registry of the
// Win32 stand-in names its subkeys by these values.
uint32_t pci_devnode(int bus, int dev, int fn);
uint32_t other_devnode(int n);
// The PCI function of a devnode: true with bus/dev/fn when the devnode is a
// PCI one (whether or not the function exists on the machine).
bool devnode_site(uint32_t devnode, int* bus, int* dev, int* fn);

// --- tests -------------------------------------------------------------------

enum class Service {
    PageReserve,
    PageCommitPhys,
    LinPageLock,
    LinPageUnLock,
    PageFree,
    CopyPageTable,
    ConfigMg,
    COUNT
};
// Makes a service fail: nth 0 never, -1 every call, N > 0 the Nth call from
// now (once).  Names as in KAVRIN_VMM_FAIL ("_PageReserve", ...,
// "_CONFIGMG_Call_Enumerator_Function"); fail_service_named returns false
// for an unknown name.
void fail_service(Service s, int nth);
bool fail_service_named(const std::string& name, int nth);

// What the address space holds: reservations (any arena, program memory
// included) and pages that are reserved, committed (present) or locked.
struct Usage {
    uint32_t reservations;
    uint32_t reserved_pages;
    uint32_t committed_pages;
    uint32_t locked_pages;
};
Usage usage();
// Forgets every reservation and mapping and every failure switch, and reads
// KAVRIN_VMM_FAIL again.  Built only into kavrin_vmm_for_tests.
void reset();

// The debug log: where the debugger's output goes (KAVRIN_VXD_LOG, or
// mapgate.log in the user's state directory); tests may point it elsewhere.  An empty path turns the
// log off.
std::string debug_log_path();
void set_debug_log_path(const std::string& path);

// Called for a page fault of lin_read or lin_write with the linear address,
// the width and whether it was a store; the default prints the fault and
// aborts.  Null restores the default.
using PageFaultHandler = void (*)(uint32_t linear, int width, bool write);
void set_page_fault_handler(PageFaultHandler h);

}  // namespace vmm
