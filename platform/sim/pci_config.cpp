// The PCI hierarchy: configuration cycles routed from the root buses through
// the bridges by their bus number registers, and BAR decoding onto the two
// buses.
//
// The bridges forward every memory and I/O cycle (their windows are not
// modelled); only configuration cycles depend on their registers.
#include <algorithm>

#include "platform/sim/pc_machine.h"

namespace sim {

namespace {
bool is_bar_or_command(const PciFunction* f, uint8_t reg, int width) {
    int bars_end = cfg::BAR0 + 4 * f->bar_count();
    int end = reg + width;
    bool command = reg < cfg::COMMAND + 2 && end > cfg::COMMAND;
    bool bars = reg < bars_end && end > cfg::BAR0;
    return command || bars;
}
}  // namespace

PciBus* PcMachine::make_bus(int n) {
    if (!buses_[n]) {
        buses_[n] = std::make_unique<PciBus>();
        buses_[n]->number = n;
    }
    return buses_[n].get();
}

void PcMachine::add_function(int bus, int dev, int fn, std::unique_ptr<PciFunction> f) {
    f->attach(this);
    f->watched_by(watcher_);
    make_bus(bus)->fn[(dev << 3) | fn] = f.get();
    functions_.push_back(std::move(f));
}

void PcMachine::set_bridge_child(PciFunction* bridge, int secondary) {
    PciBus* child = make_bus(secondary);
    for (auto& b : buses_) {
        if (!b) continue;
        for (PciFunction* f : b->fn)
            if (f == bridge) b->bridges.push_back(PciBus::Bridge{bridge, child});
    }
}

PciBus* PcMachine::route_below(PciBus* b, int bus, int depth) {
    if (depth >= MAX_BRIDGE_DEPTH) return nullptr;  // a bridge loop programmed by software
    for (const PciBus::Bridge& br : b->bridges) {
        const uint8_t* c = br.fn->config();
        uint8_t sec = c[cfg::SECONDARY_BUS], sub = c[cfg::SUBORDINATE_BUS];
        if (sec == 0) continue;  // not yet numbered: the bridge forwards nothing
        if (bus == sec) return br.child;
        if (bus > sec && bus <= sub) return route_below(br.child, bus, depth + 1);
    }
    return nullptr;
}

void PcMachine::add_root(int bus) {
    PciBus* b = make_bus(bus);
    for (PciBus* r : roots_)
        if (r == b) return;
    roots_.push_back(b);
}

PciBus* PcMachine::route_bus(int bus) {
    for (PciBus* r : roots_)
        if (r->number == bus) return r;
    for (PciBus* r : roots_)
        if (PciBus* b = route_below(r, bus, 0)) return b;
    return nullptr;
}

PciFunction* PcMachine::route(int bus, int devfn) {
    PciBus* b = route_bus(bus);
    return b ? b->fn[devfn] : nullptr;
}

PciFunction* PcMachine::function_at(int bus, int dev, int fn) {
    if (bus < 0 || bus > 255 || dev < 0 || dev > 31 || fn < 0 || fn > 7) return nullptr;
    return route(bus, (dev << 3) | fn);
}

int PcMachine::site_of(const PciFunction* f) const {
    for (const auto& b : buses_) {
        if (!b) continue;
        for (int i = 0; i < 256; i++)
            if (b->fn[i] == f) return (b->number << 8) | i;
    }
    return -1;
}

uint32_t PcMachine::config_read(int bus, int devfn, uint8_t reg, int width) {
    PciFunction* f = route(bus, devfn);
    if (!f || ((bus << 8) | devfn) == faults_.all_ones_site) return width_mask(width);
    return f->cfg_read(reg, width);
}

void PcMachine::config_write(int bus, int devfn, uint8_t reg, uint32_t val, int width) {
    PciFunction* f = route(bus, devfn);
    if (!f || ((bus << 8) | devfn) == faults_.all_ones_site) return;
    f->cfg_write(reg, val, width);
    if (is_bar_or_command(f, reg, width)) decode(f);
}

void PcMachine::decode(PciFunction* f) {
    // A BAR that lost a clash answers as soon as its range is free again:
    // the functions waiting for that are decoded again after f.  Each waits
    // once however many of its BARs lost, so a write costs what the machine
    // holds now, not what was written to it before.
    std::vector<PciFunction*> waiting;
    waiting.swap(clashed_);
    decode_one(f);
    if (redecoding_) {  // a model's callback asked for this inside a re-decode
        for (PciFunction* g : waiting) note_clash(g);
        return;
    }
    redecoding_ = true;
    for (PciFunction* g : waiting)
        if (g != f) decode_one(g);
    redecoding_ = false;
}

void PcMachine::note_clash(PciFunction* f) {
    if (std::find(clashed_.begin(), clashed_.end(), f) == clashed_.end()) clashed_.push_back(f);
}

void PcMachine::decode_one(PciFunction* f) {
    auto mine = [f](const Claim& c) { return c.owner == f; };
    std::erase_if(mem_claims_, mine);
    std::erase_if(io_claims_, mine);
    uint16_t command = uint16_t(f->cfg_raw(cfg::COMMAND, 2));
    int site = site_of(f);
    if (site < 0) site = NO_SITE;
    for (int i = 0; i < f->bar_count(); i++) {
        const BarDesc& d = f->bar(i);
        if (d.kind == BarDesc::None) continue;
        uint32_t base = f->bar_base(i);
        bool mem = d.kind == BarDesc::Mem;
        bool on = (command & (mem ? cfg::CMD_MEM : cfg::CMD_IO)) != 0;
        Region* r = on ? f->bar_region(i) : nullptr;
        // An I/O BAR above the 16-bit port space, or a memory BAR above the
        // 32-bit memory bus, decodes nothing.
        if (r && (d.size > 0xFFFFFFFFu ||
                  f->bar_address(i) + d.size > (mem ? 0x100000000ull : 0x10000ull)))
            r = nullptr;
        uint32_t size = uint32_t(d.size);
        if (r) {
            // Overlapping BARs: the one mapped first keeps the range, so every
            // cycle still reaches exactly one owner.
            std::vector<Claim>& list = mem ? mem_claims_ : io_claims_;
            bool clash = false;
            for (const Claim& c : list)
                if (c.overlaps(base, size)) clash = true;
            if (!clash) {
                list.push_back(Claim{base, size, r, f, site});
            } else {
                r = nullptr;
                note_clash(f);
            }
        }
        f->on_decode_change(i, r != nullptr, base);
    }
}

}  // namespace sim
