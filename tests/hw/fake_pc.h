// A small machine for the realization's tests: flat RAM, a cycle trace, and a
// PCI BIOS whose answers the test chooses and whose calls it can read back.
#pragma once

#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "platform/dos16m/dos16m_test.h"
#include "platform/sim/sim.h"

namespace hwtest {

// Plays the PC beneath the code under test: memory is a flat 4 MB array, port reads give all ones,
// and interrupt 0x1A is answered by a small PCI BIOS working on the config map. Bus accesses pass
// through record, which keeps them only while tracing is on, whereas each BIOS call is logged in
// calls before it is answered, so failed calls are logged too. A test calls install_fake_pc first,
// then sets the public fields through the reference it gets back, and afterwards reads the trace
// or the call log.
struct bios_call {
    uint16_t ax;
    uint32_t ebx, ecx, edx, esi, edi;
};

class FakePc : public sim::Machine {
public:
    static constexpr uint32_t RAM = 4u << 20;

    // 0xB101's answer.
    uint16_t present_flags = 0;
    uint32_t present_eax = 0x0001;  // AH 0, AL = mechanism 1
    uint32_t present_ebx = 0x0210;
    uint32_t present_ecx = 0;       // CL = last bus
    uint32_t present_edx = 0x20494350;  // "PCI "
    // Configuration space: site (bus << 8 | devfn) -> 256 bytes.
    std::map<uint16_t, std::vector<uint8_t>> config;
    // Configuration word accesses (site << 8 | reg) that fail with AH 0x87.
    std::vector<uint32_t> failing;
    std::vector<bios_call> calls;

    void add_device(uint16_t bus, uint16_t devfn, uint32_t id) {
        std::vector<uint8_t>& c = config[uint16_t(bus << 8 | devfn)];
        // Clears all 256 bytes, so adding the same site twice starts it afresh. The low half of id
        // lands at offset 0 and the high half at offset 2.
        c.assign(256, 0);
        std::memcpy(c.data(), &id, 4);
    }

    uint32_t mem_read(uint32_t addr, int width) override {
        // All ones in the given width, such as 0xFF for width 1. Width must be 1 to 4, since 0
        // would shift by 32.
        uint32_t v = 0xFFFFFFFF >> (32 - 8 * width);
        // Written as a subtraction so that addr + width cannot wrap around. An access that starts
        // in RAM but runs past its end counts as outside: it reads all ones.
        if (addr < RAM && RAM - addr >= uint32_t(width)) {
            v = 0;
            for (int i = width - 1; i >= 0; --i) v = v << 8 | ram_[addr + i];
        }
        record(sim::Space::Mem, addr, width, false, v);
        return v;
    }
    void mem_write(uint32_t addr, uint32_t value, int width) override {
        // Recorded whether or not it hits RAM; a write outside RAM shows in the trace but changes
        // nothing.
        record(sim::Space::Mem, addr, width, true, value);
        if (addr < RAM && RAM - addr >= uint32_t(width))
            for (int i = 0; i < width; ++i) ram_[addr + i] = uint8_t(value >> (8 * i));
    }
    uint32_t io_read(uint16_t port, int width) override {
        uint32_t v = 0xFFFFFFFF >> (32 - 8 * width);
        record(sim::Space::Io, port, width, false, v);
        return v;
    }
    void io_write(uint16_t port, uint32_t value, int width) override {
        record(sim::Space::Io, port, width, true, value);
    }
    uint32_t ram_size() const override { return RAM; }
    // There is no range check, so phys must be below RAM. The pointer stays good for the machine's
    // life because ram_ is never resized.
    uint8_t* ram_host(uint32_t phys) override { return ram_.data() + phys; }
    uint32_t host_to_phys(const void* p) const override {
        auto* b = static_cast<const uint8_t*>(p);
        if (b < ram_.data() || b >= ram_.data() + RAM) return 0xFFFFFFFF;
        return uint32_t(b - ram_.data());
    }
    uint32_t reserve_program_memory(uint32_t len) override {
        // Blocks are cut from the top of RAM downwards and never below 1 MB, so the subtraction
        // cannot wrap. On a fresh machine a request for 0x10000 bytes gives 0x3F0000. Nothing is
        // ever handed back here.
        if (len > top_ - 0x100000) return 0xFFFFFFFF;
        top_ -= len;
        return top_;
    }
    void real_mode_interrupt(uint8_t intno, sim::RmRegs& r) override {
        if (intno != 0x1A) return;
        uint16_t ax = uint16_t(r.eax);
        calls.push_back(bios_call{ax, r.ebx, r.ecx, r.edx, r.esi, r.edi});
        if (ax == 0xB101) {
            r.eax = present_eax;
            r.ebx = present_ebx;
            r.ecx = present_ecx;
            r.edx = present_edx;
            r.flags = present_flags;
            return;
        }
        if (ax == 0xB102) {
            uint32_t want = (r.ecx & 0xFFFF) << 16 | (r.edx & 0xFFFF), n = r.esi & 0xFFFF;
            for (auto& [at, c] : config) {
                uint32_t id;
                std::memcpy(&id, c.data(), 4);
                // The index counts down only on a match, because && skips n-- for other devices.
                // The map is ordered by site, so matches are numbered by bus, then devfn.
                if (id == want && n-- == 0) {
                    r.ebx = at;
                    return answer(r, 0);
                }
            }
            return answer(r, 0x86);
        }
        uint16_t site = uint16_t(r.ebx);
        uint8_t reg = uint8_t(r.edi);
        auto dev = config.find(site);
        bool fail = false;
        // The match is on the exact register of the call: an entry for 0x12 does not fail a word
        // access at 0x10.
        for (uint32_t f : failing) fail |= f == (uint32_t(site) << 8 | reg);
        if (dev == config.end() || fail) return answer(r, 0x87);
        std::vector<uint8_t>& c = dev->second;
        switch (ax) {
        case 0xB108: r.ecx = c[reg]; break;
        case 0xB109: r.ecx = uint32_t(c[reg] | c[reg + 1] << 8); break;
        case 0xB10B: c[reg] = uint8_t(r.ecx); break;
        case 0xB10C: c[reg] = uint8_t(r.ecx); c[reg + 1] = uint8_t(r.ecx >> 8); break;
        default: return answer(r, 0x81);
        }
        answer(r, 0);
    }
    void trace_on(bool on) override { tracing_ = on; }
    const std::vector<sim::Cycle>& trace() const override { return trace_; }
    void clear_trace() override { trace_.clear(); }
    sim::Faults& faults() override { return faults_; }

private:
    static void answer(sim::RmRegs& r, uint8_t ah) {
        // Only AH changes, and bit 0 of the flags, the carry, is set for any nonzero code.
        r.eax = (r.eax & 0xFFFF00FF) | uint32_t(ah) << 8;
        r.flags = ah ? 1 : 0;
    }
    void record(sim::Space s, uint32_t addr, int width, bool write, uint32_t v) {
        if (tracing_) trace_.push_back(sim::Cycle{s, addr, uint8_t(width), write, v});
    }
    std::vector<uint8_t> ram_ = std::vector<uint8_t>(RAM, 0);
    uint32_t top_ = RAM;
    bool tracing_ = false;
    std::vector<sim::Cycle> trace_;
    sim::Faults faults_;
};

// Installs a fresh FakePc as the process's machine and restarts the stand-in
// on it; the realization's own state (registry, havebios) carries over, as it
// would in a program.
inline FakePc& install_fake_pc() {
    auto m = std::make_unique<FakePc>();
    // Taken before the move; ownership then passes to set_machine.
    FakePc& ref = *m;
    sim::set_machine(std::move(m));
    dos16m_test::reset();
    return ref;
}

}  // namespace hwtest
