// The simulated PC behind sim::Machine: RAM, the claimed regions of the two
// buses, the PCI hierarchy, the firmware and the cycle trace.  Internal to
// platform/sim; everything outside reaches it through sim.h.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "platform/sim/pci_function.h"
#include "platform/sim/sim.h"

namespace sim {

// Where a claimed range of a bus sends its cycles.
struct Claim {
    uint32_t base;
    uint32_t size;
    Region* region;
    PciFunction* owner;  // null for claims outside any BAR
    int site;            // owner's bus << 8 | devfn, NO_SITE without owner

    // Whether [b, b + s) shares a byte with the claim (s > 0; the ends may
    // lie at the top of the address space).
    bool overlaps(uint32_t b, uint32_t s) const { return b <= base + (size - 1) && base <= b + (s - 1); }
};
// Never equal to Faults::all_ones_site, whose "none" is -1.
constexpr int NO_SITE = -2;
// How many bridges deep configuration cycles are routed; deeper is taken
// as a loop that software programmed into the bus numbers.
constexpr int MAX_BRIDGE_DEPTH = 33;

// One physical PCI bus: up to 32 devices of 8 functions.  Bus 0 is the
// host's; the others hang behind a bridge function.
struct PciBus {
    std::array<PciFunction*, 256> fn{};  // indexed by device << 3 | function
    int number = 0;                      // the number the description gave it
    struct Bridge {
        PciFunction* fn;
        PciBus* child;
    };
    std::vector<Bridge> bridges;  // bridge functions on this bus, with the bus behind each
};

class PcMachine final : public Machine, public MachineBus {
public:
    explicit PcMachine(uint32_t ram_bytes);
    ~PcMachine() override;

    // --- Machine ---
    // While the trace or a watcher records, cycles take the out-of-line
    // recorded path; otherwise the one test of recording_ is all they pay.
    uint32_t mem_read(uint32_t addr, int width) override {
        width = norm_width(width);
        if (__builtin_expect(recording_, false)) return recorded_mem_read(addr, width);
        return in_ram(addr, width) ? ram_load(addr, width) : mem_read_slow(addr, width);
    }
    void mem_write(uint32_t addr, uint32_t value, int width) override {
        width = norm_width(width);
        if (__builtin_expect(recording_, false)) begin_cycle(Space::Mem, addr, width, true, value, 0);
        if (in_ram(addr, width))
            ram_store(addr, value, width);
        else
            mem_write_slow(addr, value, width);
    }
    uint32_t io_read(uint16_t port, int width) override;
    void io_write(uint16_t port, uint32_t value, int width) override;

    uint32_t ram_size() const override { return ram_size_; }
    uint8_t* ram_host(uint32_t phys) override { return phys <= ram_size_ ? ram_ + phys : nullptr; }
    uint32_t host_to_phys(const void* p) const override;
    uint32_t reserve_program_memory(uint32_t len) override;

    void real_mode_interrupt(uint8_t intno, RmRegs& r) override;

    void trace_on(bool on) override {
        tracing_ = on;
        recording_ = tracing_ || watcher_;
    }
    const std::vector<Cycle>& trace() const override { return trace_; }
    void clear_trace() override { trace_.clear(); }
    Faults& faults() override { return faults_; }

    uint8_t last_bus() const override { return last_bus_; }
    PciFunction* function_at(int bus, int dev, int fn) override;
    uint32_t add_rm_handler(RmHandler h) override;
    bool claim_mem(uint32_t base, uint32_t size, Region* r) override;
    bool claim_io(uint16_t base, uint32_t size, Region* r) override;
    void release_region(Region* r) override;
    void watch(Watcher* w) override {
        watcher_ = w;
        recording_ = tracing_ || watcher_;
        for (auto& f : functions_) f->watched_by(w);
    }
    Watcher* watcher() const override { return watcher_; }

    // --- MachineBus ---
    Machine& machine() override { return *this; }
    void redecode(PciFunction* f) override { decode(f); }

    // --- building (description.cpp, firmware.cpp) ---
    // Puts fn on the described bus `bus` at dev/function; the machine owns it.
    void add_function(int bus, int dev, int fn, std::unique_ptr<PciFunction> f);
    // A bridge function whose secondary side is described bus `secondary`.
    void set_bridge_child(PciFunction* bridge, int secondary);
    // A root bus other than 0: a host bridge of its own leads to it.
    void add_root(int bus);
    bool has_bus(int bus) const { return bus >= 0 && bus < 256 && buses_[bus] != nullptr; }
    PciBus* described_bus(int bus) { return has_bus(bus) ? buses_[bus].get() : nullptr; }
    // Power-on: reset every function, lay the description's bytes over them,
    // number the buses, assign BARs, enable decoding and set up the vector
    // table and the PCI BIOS.  What the description gives is left as given.
    void power_on();
    // Re-maps the BARs of f after its COMMAND or a BAR changed.
    void decode(PciFunction* f);

    // Configuration cycle to bus/devfn as the bridges route it now; all ones
    // when nothing answers.
    uint32_t config_read(int bus, int devfn, uint8_t reg, int width);
    void config_write(int bus, int devfn, uint8_t reg, uint32_t val, int width);

    // The bus that configuration cycles to bus number `bus` reach now, or null.
    PciBus* route_bus(int bus);

    // The PCI BIOS (firmware.cpp): AH = 0xB1 of int 0x1A.
    void pci_bios(RmRegs& r);

private:
    uint32_t ram_load(uint32_t addr, int width) const {
        const uint8_t* p = ram_ + addr;
        if (width == 1) return *p;
        if (width == 2) return uint32_t(p[0]) | uint32_t(p[1]) << 8;
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
    void ram_store(uint32_t addr, uint32_t v, int width) {
        uint8_t* p = ram_ + addr;
        p[0] = uint8_t(v);
        if (width >= 2) p[1] = uint8_t(v >> 8);
        if (width == 4) { p[2] = uint8_t(v >> 16); p[3] = uint8_t(v >> 24); }
    }
    bool in_ram(uint32_t addr, int width) const {
        return addr < ram_size_ && uint32_t(width) <= ram_size_ - addr;
    }
    uint32_t mem_read_slow(uint32_t addr, int width);
    void mem_write_slow(uint32_t addr, uint32_t value, int width);
    uint32_t recorded_mem_read(uint32_t addr, int width);
    uint32_t recorded_mem_read_slow(uint32_t addr, int width);  // a read outside RAM
    // A recorded cycle: the watcher hears that it begins before the access
    // (a write is recorded whole then, a read once its value is known).
    void begin_cycle(Space s, uint32_t addr, int width, bool write, uint32_t value, uint32_t config);
    void record(Space s, uint32_t addr, int width, bool write, uint32_t value, uint32_t config);
    // A cycle that begins and is recorded at once (Watcher::whole_cycle).
    void record_whole(Space s, uint32_t addr, int width, bool write, uint32_t value, uint32_t config);
    void keep_in_trace(const Cycle& c);
    static Claim* find(std::vector<Claim>& list, uint32_t addr, int width);
    static int norm_width(int w) { return unsigned(w - 1) <= 1 ? w : 4; }
    bool claim(std::vector<Claim>& list, uint32_t base, uint32_t size, Region* r);
    // The function that a configuration cycle reaches, or null.
    PciFunction* route(int bus, int devfn);
    PciBus* route_below(PciBus* b, int bus, int depth);
    uint8_t number_buses(PciBus* b, uint8_t next);
    // Described bus n, made empty the first time it is named.
    PciBus* make_bus(int n);
    int site_of(const PciFunction* f) const;
    void decode_one(PciFunction* f);
    // Puts f among the functions waiting for a range, unless it waits already.
    void note_clash(PciFunction* f);

    uint8_t* ram_ = nullptr;
    size_t ram_map_len_ = 0;
    uint32_t ram_size_ = 0;
    uint32_t program_top_ = 0;  // program memory is carved downwards from here

    bool tracing_ = false;
    bool recording_ = false;  // tracing_ or a watcher
    Watcher* watcher_ = nullptr;
    std::vector<Cycle> trace_;
    Faults faults_;

    std::vector<Claim> mem_claims_, io_claims_;
    uint32_t cf8_ = 0;  // mechanism #1 address register
    // Functions with a BAR left unmapped because another BAR held its range,
    // each once.
    std::vector<PciFunction*> clashed_;
    bool redecoding_ = false;

    std::vector<std::unique_ptr<PciFunction>> functions_;
    std::array<std::unique_ptr<PciBus>, 256> buses_{};
    std::vector<PciBus*> roots_;  // bus 0 first
    uint8_t last_bus_ = 0;

    std::vector<RmHandler> rm_handlers_;

    friend struct Firmware;
};

}  // namespace sim
