// The firmware of the simulated PC: what the BIOS does at power-on (bus
// numbers, BAR assignment, decoding, the real-mode vector table) and the
// dispatch of real-mode interrupts (the PCI BIOS itself is pci_bios.cpp).
#include <algorithm>

#include "platform/sim/pc_machine.h"

namespace sim {

namespace {
constexpr uint16_t BIOS_SEG = 0xF000;
constexpr uint16_t IRET_OFF = 0xFF53;      // the shared "iret" of unused vectors
constexpr uint16_t PCI_BIOS_OFF = 0xFE6E;  // int 0x1A entry
constexpr uint16_t HANDLERS_OFF = 0xE000;  // host routines installed by add_rm_handler
constexpr uint32_t MAX_HANDLERS = 0x400;
constexpr uint32_t vec(uint16_t seg, uint16_t off) { return uint32_t(seg) << 16 | off; }

// Where the firmware puts BARs: memory above every RAM size the machine
// accepts, ports above the legacy ISA range.
constexpr uint32_t PCI_MEM_BASE = 0xE0000000, PCI_MEM_END = 0xFEC00000;
constexpr uint32_t PCI_IO_BASE = 0x1000, PCI_IO_END = 0x10000;
constexpr uint8_t PCI_IRQ = 11;

// An int 0x1A function the firmware does not model: carry set, AH 0x81.
void not_supported(RmRegs& r) {
    r.eax = (r.eax & 0xFFFF00FFu) | 0x8100;
    r.flags |= 1u;
}
}  // namespace

// The steps of power-on, each on the whole machine.
struct Firmware {
    static void reset_functions(PcMachine& m) {
        for (auto& f : m.functions_) {
            f->reset();
            f->apply_given();
        }
    }

    // Each bridge gets the number its secondary bus has in the description,
    // and as subordinate the highest number behind it; a bridge whose
    // numbers the description gives keeps them (a reserved range of bus
    // numbers behind it among them).  Returns the highest number on or
    // behind b.
    static uint8_t number_buses_from(PciBus* b) {
        uint8_t highest = uint8_t(b->number);
        for (PciBus::Bridge& br : b->bridges) {
            uint8_t* c = br.fn->config();
            bool given = br.fn->given(cfg::SUBORDINATE_BUS);
            if (!br.fn->given(cfg::PRIMARY_BUS)) c[cfg::PRIMARY_BUS] = uint8_t(b->number);
            if (!br.fn->given(cfg::SECONDARY_BUS)) c[cfg::SECONDARY_BUS] = uint8_t(br.child->number);
            if (!given) c[cfg::SUBORDINATE_BUS] = 0xFF;  // open while the bus behind is numbered
            uint8_t sub = number_buses_from(br.child);
            if (!given) c[cfg::SUBORDINATE_BUS] = sub;
            highest = std::max({highest, sub, c[cfg::SUBORDINATE_BUS]});
        }
        return highest;
    }

    static void number_buses(PcMachine& m) {
        m.last_bus_ = 0;
        for (PciBus* r : m.roots_) m.last_bus_ = std::max(m.last_bus_, number_buses_from(r));
        // Bridges the description gives that lead to no bus of its own still
        // count with their subordinate bus.
        for (auto& f : m.functions_)
            if (f->has_secondary_bus() && f->given(cfg::SUBORDINATE_BUS))
                m.last_bus_ = std::max(m.last_bus_, f->config()[cfg::SUBORDINATE_BUS]);
    }

    struct Range {
        uint64_t base, size;
    };

    // The first base from `next` on that is aligned to `size` and clear of
    // every kept range.
    static uint64_t free_base(uint64_t next, uint64_t size, const std::vector<Range>& kept) {
        uint64_t base = (next + size - 1) & ~uint64_t(size - 1);
        for (bool moved = true; moved;) {
            moved = false;
            for (const Range& k : kept)
                if (base < k.base + k.size && k.base < base + size) {
                    base = (k.base + k.size + size - 1) & ~uint64_t(size - 1);
                    moved = true;
                }
        }
        return base;
    }

    // BARs, largest first so that natural alignment wastes little space.  A
    // BAR whose bytes the description gives keeps them, and the ranges of
    // the kept ones are not handed out again.
    static void assign_bars(PcMachine& m) {
        struct Want {
            PciFunction* f;
            int bar;
            BarDesc d;
        };
        std::vector<Want> wants;
        std::vector<Range> kept_mem, kept_io;
        for (auto& f : m.functions_) {
            for (int i = 0; i < f->bar_count(); i++) {
                const BarDesc& d = f->bar(i);
                if (d.kind == BarDesc::None) continue;
                if (!f->any_given(cfg::BAR0 + 4 * i, d.is64 ? 8 : 4)) {
                    wants.push_back(Want{f.get(), i, d});
                } else if (f->bar_address(i) != 0) {
                    (d.kind == BarDesc::Mem ? kept_mem : kept_io).push_back(Range{f->bar_address(i), d.size});
                }
            }
        }
        std::stable_sort(wants.begin(), wants.end(),
                         [](const Want& a, const Want& b) { return a.d.size > b.d.size; });
        uint64_t mem_next = PCI_MEM_BASE, io_next = PCI_IO_BASE;
        for (const Want& w : wants) {
            bool mem = w.d.kind == BarDesc::Mem;
            uint64_t& next = mem ? mem_next : io_next;
            const std::vector<Range>& kept = mem ? kept_mem : kept_io;
            uint64_t base = free_base(next, w.d.size, kept);
            if (base + w.d.size > (mem ? PCI_MEM_END : PCI_IO_END)) continue;  // left unassigned
            next = base + w.d.size;
            uint8_t reg = uint8_t(cfg::BAR0 + 4 * w.bar);
            uint32_t type = w.f->cfg_raw(reg, 4) & (mem ? 0xFu : 0x3u);
            w.f->set_cfg_raw(reg, uint32_t(base) | type, 4);
            if (w.d.is64) w.f->set_cfg_raw(uint8_t(reg + 4), 0, 4);
        }
    }

    // COMMAND enables the spaces that a function's BARs hold addresses in;
    // bridges forward cycles and master on behalf of the bus behind.  Then
    // every function decodes what it now holds.
    static void enable_decoding(PcMachine& m) {
        for (auto& f : m.functions_) {
            if (f->any_given(cfg::COMMAND, 2)) continue;
            uint16_t cmd = uint16_t(f->cfg_raw(cfg::COMMAND, 2));
            for (int i = 0; i < f->bar_count(); i++) {
                const BarDesc& d = f->bar(i);
                if (d.kind == BarDesc::None || f->bar_address(i) == 0) continue;
                cmd |= (d.kind == BarDesc::Mem ? cfg::CMD_MEM : cfg::CMD_IO) | cfg::CMD_MASTER;
            }
            f->set_cfg_raw(cfg::COMMAND, cmd, 2);
        }
        for (auto& f : m.functions_) {
            if (f->is_bridge() && !f->any_given(cfg::COMMAND, 2))
                f->set_cfg_raw(cfg::COMMAND, cfg::CMD_IO | cfg::CMD_MEM | cfg::CMD_MASTER, 2);
            if (f->config()[cfg::INT_PIN] != 0 && !f->given(cfg::INT_LINE)) f->config()[cfg::INT_LINE] = PCI_IRQ;
            m.decode(f.get());
        }
    }

    // The real-mode vector table: every vector at an iret, int 0x1A at the
    // PCI BIOS.  The iret byte sits where the vectors point.
    static void install_vectors(PcMachine& m) {
        for (int i = 0; i < 256; i++) m.mem_write(4 * i, vec(BIOS_SEG, IRET_OFF), 4);
        m.mem_write(4 * 0x1A, vec(BIOS_SEG, PCI_BIOS_OFF), 4);
        if (m.ram_size_ > 0xFFFFF) {
            m.ram_[rm_linear(vec(BIOS_SEG, IRET_OFF))] = 0xCF;
            m.ram_[rm_linear(vec(BIOS_SEG, PCI_BIOS_OFF))] = 0xCF;
        }
    }
};

void PcMachine::power_on() {
    Firmware::reset_functions(*this);
    Firmware::number_buses(*this);
    Firmware::assign_bars(*this);
    Firmware::enable_decoding(*this);
    Firmware::install_vectors(*this);
}

uint32_t PcMachine::add_rm_handler(RmHandler h) {
    if (rm_handlers_.size() >= MAX_HANDLERS) return 0;
    rm_handlers_.push_back(std::move(h));
    uint16_t off = uint16_t(HANDLERS_OFF + 4 * (rm_handlers_.size() - 1));
    if (ram_size_ > 0xFFFFF) ram_[rm_linear(vec(BIOS_SEG, off))] = 0xCF;
    return vec(BIOS_SEG, off);
}

void PcMachine::real_mode_interrupt(uint8_t intno, RmRegs& r) {
    // The CPU fetches the vector from RAM; the fetch is not a cycle of the
    // program's and stays out of the trace.
    uint32_t v = ram_size_ >= 0x400 ? ram_load(4u * intno, 4) : vec(BIOS_SEG, IRET_OFF);
    if (v == vec(BIOS_SEG, PCI_BIOS_OFF)) {
        if (((r.eax >> 8) & 0xFF) == 0xB1) {
            pci_bios(r);
        } else {
            not_supported(r);  // the clock functions are not modelled
        }
        return;
    }
    if ((v >> 16) == BIOS_SEG && (v & 0xFFFF) >= HANDLERS_OFF &&
        ((v & 0xFFFF) - HANDLERS_OFF) % 4 == 0) {
        uint32_t i = ((v & 0xFFFF) - HANDLERS_OFF) / 4;
        if (i < rm_handlers_.size()) {
            RmHandler h = rm_handlers_[i];  // a copy: the handler may install others
            h(*this, r);
        }
    }
    // Any other target is real-mode code the machine does not run: the
    // interrupt returns with the registers as they were.
}

}  // namespace sim
