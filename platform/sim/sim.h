// The simulated PC: the machine under every platform stand-in.
//
// Its buses take one call per bus cycle, carrying the width (1, 2 or 4), the
// address and the value, and hand it to exactly one owner.  The platform
// stand-ins (platform/dos16m, platform/win95, platform/vmm) reach the machine
// only through this header; the monitor body never includes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sim {

class PciFunction;
class Machine;

enum class Space : uint8_t { Mem, Io };

// One bus cycle as the trace records it.
struct Cycle {
    Space space;
    uint32_t addr;
    uint8_t width;  // 1, 2 or 4
    bool write;
    uint32_t value;
};

// All ones of a cycle's width (1, 2 or 4 bytes): what a cycle that nothing
// answers reads.
inline uint32_t width_mask(int width) {
    return width >= 4 ? 0xFFFFFFFFu : ((1u << (8 * width)) - 1);
}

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

// Kinds of allocation that a stand-in can be told to fail (see
// Faults::fail_alloc_nth and alloc_should_fail).
enum AllocKind : int {
    ALLOC_DOS_MEMORY = 0,  // DOS memory blocks (D16ALLOCMEM and the like)
    ALLOC_DESCRIPTOR = 1,  // protected-mode descriptors
    ALLOC_LINEAR = 2,      // linear address space (page reservations)
    ALLOC_PHYS_PAGES = 3,  // committing or locking physical pages
    ALLOC_HEAP = 4,        // a stand-in's C run-time heap
    ALLOC_DRIVER = 5,      // loading or opening a driver
    ALLOC_KINDS = 6
};

// Switches for fault tests; also settable from the machine description.
struct Faults {
    bool no_pci_bios = false;          // 0xB101 (and every PCI BIOS call) fails
    bool eeprom_never_ready = false;   // data line reads busy for ever after a write
    bool eeprom_data_stuck_high = false;
    // Set by "fault many_devices" (a build-time switch: the extra devices and
    // their bridges are added when the machine is built).
    bool many_devices = false;
    // A function that answers all ones: its configuration reads and every
    // cycle to its BARs read all ones, writes to them are dropped.  The site
    // is bus << 8 | device << 3 | function; -1 for none.  May be switched at
    // any time.
    int all_ones_site = -1;
    // The allocation counters used by stand-ins: when nonzero, the Nth
    // allocation of that kind (1-based) fails.
    int fail_alloc_nth[ALLOC_KINDS] = {};
    // How many allocations of each kind have been asked since its switch
    // was set; only a set switch counts, so that the allocations made for
    // every window cost one look at the switch.
    int alloc_count[ALLOC_KINDS] = {};

    // Counts one allocation of the kind; true when this one must fail.
    bool alloc_should_fail(int kind) {
        if (kind < 0 || kind >= ALLOC_KINDS || fail_alloc_nth[kind] == 0) return false;
        return ++alloc_count[kind] == fail_alloc_nth[kind];
    }
    // Makes the nth allocation of the kind from now on fail (0: none).
    void fail_nth_alloc(int kind, int nth) {
        if (kind < 0 || kind >= ALLOC_KINDS) return;
        fail_alloc_nth[kind] = nth;
        alloc_count[kind] = 0;
    }
};

// Watches a machine as it runs, for the cycle log and the waveform dump
// (platform/sim/recording.h): every bus cycle that the trace would record,
// every change of a bridge chip's EEPROM pins, and the command lines that the
// program reads.  Nothing is watched, and nothing costs, while none is set.
class Watcher {
public:
    // The bits of an EEPROM pin set (PciFunction::eeprom_pins).
    static constexpr int PIN_CS = 1, PIN_SK = 2, PIN_DI = 4, PIN_DO = 8;

    virtual ~Watcher() = default;
    // A bus cycle begins: simulated time moves on by one cycle.  Whatever
    // the cycle sets off (an EEPROM pin, a DMA engine's own cycles) follows.
    virtual void cycle_begins() = 0;
    // The cycle, with its value.  config is the mechanism #1 address of a
    // configuration cycle (a data port cycle while the enable bit is set:
    // 0x80000000 | bus << 16 | devfn << 8 | register), else 0.
    virtual void cycle(const Cycle& c, uint32_t config) = 0;
    // cycle_begins and cycle in one call, for a cycle that sets nothing off
    // before it is recorded: a write (recorded whole before its access) or
    // a read of RAM.
    virtual void whole_cycle(const Cycle& c, uint32_t config);
    // The EEPROM pins of function f after one of them may have changed.
    virtual void eeprom_pins(const PciFunction* f, int pins) = 0;
    // A command line the program has read; the cycles that follow are its.
    virtual void command_line(const char* text) = 0;
    // Writes out what is buffered (the program is about to wait, or ends).
    virtual void flush() = 0;
};

// A host routine standing in for real-mode code: real_mode_interrupt calls
// it when the vector points at its address.
using RmHandler = std::function<void(Machine&, RmRegs&)>;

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
    // very bytes that the program reads through its own pointer.  ram_host
    // of an address beyond the end of RAM gives null.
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

    // --- additions (with defaults, so that small fakes in tests need not
    // provide them) ---
    // The last bus number that the firmware gave out (what 0xB101 reports).
    virtual uint8_t last_bus() const { return 0; }
    // The function at bus/device/function as the firmware numbered the
    // buses, or null.
    virtual PciFunction* function_at(int /*bus*/, int /*dev*/, int /*fn*/) { return nullptr; }
    // Installs a host routine as real-mode code in the firmware segment and
    // returns its real-mode address (segment << 16 | offset) for the vector
    // table; 0 when not supported.
    virtual uint32_t add_rm_handler(RmHandler /*h*/) { return 0; }
    // Claims [base, base + size) of the memory bus or the port space for a
    // region outside any BAR (tests, legacy devices); false when it overlaps
    // a claim already there.  release_region removes every claim of r.
    virtual bool claim_mem(uint32_t /*base*/, uint32_t /*size*/, Region* /*r*/) { return false; }
    virtual bool claim_io(uint16_t /*base*/, uint32_t /*size*/, Region* /*r*/) { return false; }
    virtual void release_region(Region* /*r*/) {}
    // The watcher that sees the machine's cycles from now on (null: none).
    // The machine does not own it.
    virtual void watch(Watcher* /*w*/) {}
    virtual Watcher* watcher() const { return nullptr; }
};

// Real-mode vector table helpers: vector n is the dword at physical 4 * n,
// offset in the low and segment in the high half.
constexpr uint32_t rm_linear(uint32_t segoff) { return ((segoff >> 16) << 4) + (segoff & 0xFFFF); }

// Builds a machine from a description text (see docs/machine.md).  On error
// returns null and sets *error to one line: "<name>:<line>: <what>".
std::unique_ptr<Machine> build_machine(const std::string& text, const std::string& name,
                                       std::string* error);
// The built-in default machine; the second form builds it with fault
// switches already set (many_devices among them).
std::unique_ptr<Machine> build_default_machine();
std::unique_ptr<Machine> build_default_machine(const Faults& faults);
// The description text of the default machine (docs/machine.md explains it).
std::string default_machine_text();

// The process's machine: built on first use from the file that KAVRIN_MACHINE
// names, or the default.  A file that cannot be read or parsed ends the
// program with one line naming the file, the line and what is wrong.
Machine& machine();
// Tests install their own machine (or null to go back to lazy building).
void set_machine(std::unique_ptr<Machine> m);
// The machine that machine() gives now, or null while none is built or
// installed: a load without a call, for the stand-ins' per-access paths to
// tell whether the machine they started on is still the installed one.
extern Machine* installed_machine;
// Stand-ins that keep state of the machine they started on register a
// function here that forgets it; it runs whenever another machine (or none)
// is installed, so their per-access paths need not compare machines.  At
// most four; registering one twice keeps one.
void on_machine_change(void (*forget)());

// One configuration access of mechanism #1, as the firmware and the
// operating system make it: the address to 0xCF8 in one double-word cycle,
// then one cycle of the width at 0xCFC + (reg & 3).  devfn is device << 3 |
// function.  (config_access.cpp)
uint32_t config_cycle_read(Machine& m, int bus, int devfn, int reg, int width);
void config_cycle_write(Machine& m, int bus, int devfn, int reg, uint32_t value, int width);
// Whether the firmware found a function at bus/device/function, with its
// vendor and device identifiers, looked up without a bus cycle: what an
// operating system's tables of devices are built from.
bool function_ids(Machine& m, int bus, int dev, int fn, uint16_t* vendor, uint16_t* device);

// A command line the program has read (the stand-ins hand on what the
// console reports): the process's machine's watcher, if any, puts it in
// front of the cycles that follow.  Null: the program is about to wait for
// input, and the watcher writes out what it buffers.
void note_input_line(const char* line);

// Counts one allocation of the kind on the process's machine; true when this
// one must fail (Faults::fail_alloc_nth).
bool alloc_should_fail(int kind);

}  // namespace sim
