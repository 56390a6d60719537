// The buses of the simulated PC: RAM, claimed regions, open bus, the port
// space and the cycle trace (and the watcher, which hears of the same cycles).
//
// Decoding.  A memory cycle whose bytes all lie below the top of RAM goes to
// RAM (the chipset decodes DRAM first, so a BAR programmed below the top of
// RAM is never reached).  Any other cycle goes to the claim that holds its
// first byte, or is open bus: reads give all ones of the width, writes are
// dropped.  A cycle that starts in RAM and runs past its end is open bus too.
// A cycle that runs past the end of its claim is open bus as well, so a
// region only ever sees offsets and widths that lie inside it.  Misaligned
// cycles are allowed and stay one cycle: RAM gives the bytes at
// addr..addr+width-1 little-endian, as an x86 would; a claimed region gets
// the unaligned offset and width as they are and decides itself.  A width
// other than 1 or 2 is taken as 4.
#include <sys/mman.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/sim/pc_machine.h"

namespace sim {

namespace {
// Program memory never comes from below this: the vector table, the BIOS
// data area and the firmware segment live there.
constexpr uint32_t LOW_MEMORY_END = 0x100000;

// Configuration mechanism #1: 0xCF8 takes only double words, the data ports
// 0xCFC-0xCFF any cycle; other cycles there go to the port claims.
bool config_mechanism_port(uint16_t port, int width) {
    return port >= 0xCF8 && port <= 0xCFF && (width == 4 || port >= 0xCFC);
}
// A data-port cycle that stays inside the double word and finds the enable bit.
bool config_data_cycle(uint16_t port, int width, uint32_t cf8) {
    return port >= 0xCFC && (port & 3) + width <= 4 && (cf8 & 0x80000000u);
}
int config_bus(uint32_t cf8) { return (cf8 >> 16) & 0xFF; }
int config_devfn(uint32_t cf8) { return (cf8 >> 8) & 0xFF; }
uint8_t config_reg(uint32_t cf8, uint16_t port) { return uint8_t((cf8 & 0xFC) | (port & 3)); }
}  // namespace

PcMachine::PcMachine(uint32_t ram_bytes) {
    ram_size_ = ram_bytes & ~0xFFFu;
    // Reserved, never committed up front: pages cost memory once touched.
    ram_map_len_ = ram_size_ ? ram_size_ : 4096;
    void* p = mmap(nullptr, ram_map_len_, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) {
        std::fprintf(stderr, "simulated PC: cannot reserve %u bytes of RAM\n", ram_size_);
        std::abort();
    }
    ram_ = static_cast<uint8_t*>(p);
    program_top_ = ram_size_;
    roots_.push_back(make_bus(0));
}

PcMachine::~PcMachine() {
    functions_.clear();
    munmap(ram_, ram_map_len_);
}

void PcMachine::record(Space s, uint32_t addr, int width, bool write, uint32_t value,
                       uint32_t config) {
    const Cycle c{s, addr, uint8_t(width), write, value};
    if (tracing_) trace_.push_back(c);
    if (watcher_) watcher_->cycle(c, config);
}

inline void PcMachine::record_whole(Space s, uint32_t addr, int width, bool write, uint32_t value,
                                    uint32_t config) {
    const Cycle c{s, addr, uint8_t(width), write, value};
    if (tracing_) [[unlikely]]
        keep_in_trace(c);
    if (watcher_) watcher_->whole_cycle(c, config);
}

// Out of line: a vector's growth would cost the watched path its registers.
[[gnu::noinline]] void PcMachine::keep_in_trace(const Cycle& c) { trace_.push_back(c); }

void PcMachine::begin_cycle(Space s, uint32_t addr, int width, bool write, uint32_t value,
                            uint32_t config) {
    if (write)
        record_whole(s, addr, width, true, value, config);
    else if (watcher_)
        watcher_->cycle_begins();
}

uint32_t PcMachine::recorded_mem_read(uint32_t addr, int width) {
    if (!in_ram(addr, width)) [[unlikely]]
        return recorded_mem_read_slow(addr, width);
    // RAM sets nothing off: its read is known whole at once.
    const uint32_t v = ram_load(addr, width);
    record_whole(Space::Mem, addr, width, false, v, 0);
    return v;
}

uint32_t PcMachine::recorded_mem_read_slow(uint32_t addr, int width) {
    begin_cycle(Space::Mem, addr, width, false, 0, 0);
    const uint32_t v = mem_read_slow(addr, width);
    record(Space::Mem, addr, width, false, v, 0);
    return v;
}

// The claim that holds every byte of the cycle, or null (open bus).
Claim* PcMachine::find(std::vector<Claim>& list, uint32_t addr, int width) {
    for (Claim& c : list)
        if (addr - c.base < c.size) return uint32_t(width) <= c.size - (addr - c.base) ? &c : nullptr;
    return nullptr;
}

uint32_t PcMachine::mem_read_slow(uint32_t addr, int width) {
    Claim* c = find(mem_claims_, addr, width);
    if (!c || c->site == faults_.all_ones_site) return width_mask(width);
    return c->region->read(addr - c->base, width);
}

void PcMachine::mem_write_slow(uint32_t addr, uint32_t value, int width) {
    Claim* c = find(mem_claims_, addr, width);
    if (!c || c->site == faults_.all_ones_site) return;
    c->region->write(addr - c->base, value, width);
}

uint32_t PcMachine::io_read(uint16_t port, int width) {
    width = norm_width(width);
    uint32_t v;
    uint32_t config = 0;  // the configuration cycle's address, for a watcher
    if (__builtin_expect(recording_, false)) begin_cycle(Space::Io, port, width, false, 0, 0);
    if (config_mechanism_port(port, width)) {
        if (port == 0xCF8) {
            v = cf8_;
        } else if (config_data_cycle(port, width, cf8_)) {
            config = cf8_ | (port & 3);
            v = config_read(config_bus(cf8_), config_devfn(cf8_), config_reg(cf8_, port), width);
        } else {
            v = width_mask(width);
        }
    } else {
        Claim* c = find(io_claims_, port, width);
        v = (!c || c->site == faults_.all_ones_site) ? width_mask(width)
                                                     : c->region->read(port - c->base, width);
    }
    if (__builtin_expect(recording_, false)) record(Space::Io, port, width, false, v, config);
    return v;
}

void PcMachine::io_write(uint16_t port, uint32_t value, int width) {
    width = norm_width(width);
    if (__builtin_expect(recording_, false)) {
        bool config = config_mechanism_port(port, width) && config_data_cycle(port, width, cf8_);
        begin_cycle(Space::Io, port, width, true, value, config ? cf8_ | (port & 3) : 0);
    }
    if (config_mechanism_port(port, width)) {
        if (port == 0xCF8) {
            // Bits 1:0 are reserved and read back as zero.
            cf8_ = value & 0x80FFFFFCu;
        } else if (config_data_cycle(port, width, cf8_)) {
            config_write(config_bus(cf8_), config_devfn(cf8_), config_reg(cf8_, port), value, width);
        }
        return;
    }
    Claim* c = find(io_claims_, port, width);
    if (c && c->site != faults_.all_ones_site) c->region->write(port - c->base, value, width);
}

uint32_t PcMachine::host_to_phys(const void* p) const {
    auto* b = static_cast<const uint8_t*>(p);
    if (b < ram_ || b >= ram_ + ram_size_) return 0xFFFFFFFF;
    return uint32_t(b - ram_);
}

uint32_t PcMachine::reserve_program_memory(uint32_t len) {
    if (len == 0) len = 1;
    uint32_t rounded = (len + 15) & ~15u;
    if (rounded < len || rounded > program_top_ - LOW_MEMORY_END || program_top_ < LOW_MEMORY_END)
        return 0xFFFFFFFF;
    program_top_ -= rounded;
    return program_top_;
}

bool PcMachine::claim(std::vector<Claim>& list, uint32_t base, uint32_t size, Region* r) {
    if (size == 0 || !r || base + (size - 1) < base) return false;
    for (const Claim& c : list)
        if (c.overlaps(base, size)) return false;
    list.push_back(Claim{base, size, r, nullptr, NO_SITE});
    return true;
}

bool PcMachine::claim_mem(uint32_t base, uint32_t size, Region* r) {
    return claim(mem_claims_, base, size, r);
}

bool PcMachine::claim_io(uint16_t base, uint32_t size, Region* r) {
    if (size > 0x10000u - base) return false;
    return claim(io_claims_, base, size, r);
}

void PcMachine::release_region(Region* r) {
    auto gone = [r](const Claim& c) { return c.region == r; };
    std::erase_if(mem_claims_, gone);
    std::erase_if(io_claims_, gone);
}

}  // namespace sim
