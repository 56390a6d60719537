// The simulated PC: the machine under every platform stand-in.
//
// Its buses take one call per bus cycle, carrying the width (1, 2 or 4), the
// address and the value, and hand it to exactly one owner.  The platform
// stand-ins (platform/dos16m, platform/win95, platform/vmm) reach the machine
// only through this header; the monitor body never includes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sim {

enum class Space : uint8_t { Mem, Io };

// One bus cycle as the trace records it.
struct Cycle {
    Space space;
    uint32_t addr;
    uint8_t width;  // 1, 2 or 4
    bool write;
    uint32_t value;
};

// Something that answers bus cycles in one address range (a BAR, board
// memory, a register block).  offset is relative to the region's base.
class Region {
public:
    virtual ~Region() = default;
    virtual uint32_t read(uint32_t offset, int width) = 0;
    virtual void write(uint32_t offset, uint32_t value, int width) = 0;
};

// The register block of the real-mode interrupt call (the fields that the
// PCI BIOS reads and writes); flags bit 0 is the carry flag.
struct RmRegs {
    uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0, esi = 0, edi = 0, ebp = 0;
    uint16_t flags = 0, es = 0, ds = 0, fs = 0, gs = 0;
};

// Switches for fault tests; also settable from the machine description.
struct Faults {
    bool no_pci_bios = false;          // 0xB101 fails
    bool eeprom_never_ready = false;   // data line reads busy for ever after a write
    bool eeprom_data_stuck_high = false;
    // The allocation counters used by stand-ins: when nonzero, the Nth
    // allocation of that kind (1-based) fails.
    int fail_alloc_nth[8] = {};
};

class Machine {
public:
    virtual ~Machine() = default;

    // --- physical memory bus (32-bit addresses) ---
    virtual uint32_t mem_read(uint32_t addr, int width) = 0;
    virtual void mem_write(uint32_t addr, uint32_t value, int width) = 0;

    // --- I/O port space (16-bit ports); unclaimed ports read all ones ---
    virtual uint32_t io_read(uint16_t port, int width) = 0;
    virtual void io_write(uint16_t port, uint32_t value, int width) = 0;

    // --- RAM as the program sees it ---
    // RAM is one host block: physical addresses [0, ram_size()) map to
    // ram_host(0) + addr.  Program memory that the hardware must reach is
    // carved from it by the stand-ins, so the DMA engine and windows reach the
    // very bytes that the program reads through its own pointer.
    virtual uint32_t ram_size() const = 0;
    virtual uint8_t* ram_host(uint32_t phys) = 0;
    // Physical address of a host pointer into RAM, or 0xFFFFFFFF.
    virtual uint32_t host_to_phys(const void* p) const = 0;
    // A physically contiguous block of program memory of len bytes taken
    // from the top of RAM (the stand-ins' heaps and DOS memory come from
    // here); 0xFFFFFFFF when it cannot be had.
    virtual uint32_t reserve_program_memory(uint32_t len) = 0;

    // --- firmware ---
    // A real-mode software interrupt: int 0x1A reaches the PCI BIOS; the
    // vector table at physical 0 says where each vector points.
    virtual void real_mode_interrupt(uint8_t intno, RmRegs& r) = 0;

    // --- the cycle trace ---
    virtual void trace_on(bool on) = 0;
    virtual const std::vector<Cycle>& trace() const = 0;
    virtual void clear_trace() = 0;

    virtual Faults& faults() = 0;
};

// Builds a machine from a description text (see docs/machine.md).  On error
// returns null and sets *error to one line: "<name>:<line>: <what>".
std::unique_ptr<Machine> build_machine(const std::string& text, const std::string& name,
                                       std::string* error);
// The built-in default machine.
std::unique_ptr<Machine> build_default_machine();

// The process's machine: built on first use from the file that KAVRIN_MACHINE
// names, or the default.  A file that cannot be read or parsed ends the
// program with one line naming the file, the line and what is wrong.
Machine& machine();
// Tests install their own machine (or null to go back to lazy building).
void set_machine(std::unique_ptr<Machine> m);

}  // namespace sim
