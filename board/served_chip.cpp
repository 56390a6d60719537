// Answering QEMU's messages for one chip model.
#include "board/served_chip.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace board {

using sim::BarDesc;
namespace cfg = sim::cfg;

// f and m are not owned and must outlive their use here. Attaching comes before the reset, so that
// a model calling its bus while resetting finds this object.
ServedChip::ServedChip(int socket, sim::PciFunction* f, sim::Machine& m, int devfn)
    : socket_(socket), f_(f), m_(m), devfn_(devfn) {
    f_->attach(this);
    reset();
}

ServedChip::~ServedChip() {
    if (socket_ >= 0) close(socket_);
    if (irq_fd_ >= 0) close(irq_fd_);
    if (resample_fd_ >= 0) close(resample_fd_);
}

void ServedChip::reset() {
    f_->reset();
    // What the guest's firmware programs starts from zero: COMMAND and the
    // address bits of every BAR (the type bits stay).
    f_->set_cfg_raw(cfg::COMMAND, 0, 2);
    for (int i = 0; i < f_->bar_count(); ++i) {
        const uint8_t reg = uint8_t(cfg::BAR0 + 4 * i);
        const BarDesc& d = f_->bar(i);
        // A memory BAR has its type in the low four bits, an I/O BAR in the low two: 0xFEBF0008
        // becomes 0x8.
        const uint32_t keep = d.kind == BarDesc::Mem ? 0xF : d.kind == BarDesc::Io ? 0x3 : 0;
        f_->set_cfg_raw(reg, f_->cfg_raw(reg, 4) & keep, 4);
    }
    // After the clearing above, which would otherwise wipe what this lays down. The raw writes
    // bypass config_write(), so the windows need the decode() that follows.
    f_->apply_given();
    decode();
    note("QEMU: device reset");
}

int ServedChip::handle(std::string* error) {
    Message m;
    const int r = read_message(socket_, &m, error);
    if (r <= 0) return r;
    // serve() takes descriptors and data from fixed places without looking at their counts, so the
    // check has to come first.
    if (!check_message(m, error)) {
        // Descriptors that came with a refused message would otherwise stay open.
        m.close_fds();
        return -1;
    }
    return serve(m, error) ? 1 : -1;
}

bool ServedChip::serve(Message& m, std::string* error) {
    // Stays 0 as the answer to writes and to a reset.
    uint64_t value = 0;
    switch (m.command) {
        case SYNC_SYSMEM:
            if (!ram_.sync(m, error)) return false;
            note("QEMU: the guest's RAM regions");
            return true;  // no reply
        case SET_IRQFD:
            if (irq_fd_ >= 0) close(irq_fd_);
            if (resample_fd_ >= 0) close(resample_fd_);
            irq_fd_ = m.fds[0];
            resample_fd_ = m.fds[1];
            // Both descriptors now belong to this object, so the message must no longer count them
            // as its own.
            m.nfds = 0;
            // A level that rose before there was a descriptor was not signalled, and irq_follow()
            // would see no new rise.
            if (level_) signal_irq();
            return true;  // no reply
        case PCI_CFGWRITE:
        case PCI_CFGREAD: {
            // The message holds the register at byte 0, the value at 4 and the length at 8.
            const uint32_t reg = m.u32(0), len = m.u32(8);
            if ((len != 1 && len != 2 && len != 4) || reg >= cfg::EXTENDED_SPACE) {
                *error = "configuration cycle of " + std::to_string(int32_t(len)) +
                         " bytes at " + std::to_string(reg);
                return false;
            }
            if (m.command == PCI_CFGWRITE)
                config_write(reg, m.u32(4), int(len));
            else
                value = config_read(reg, int(len));
            break;
        }
        case BAR_WRITE:
        case BAR_READ: {
            // Here the address is at byte 0, the value at 8, the size at 16 and the memory-or-I/O
            // flag at 20.
            const uint64_t addr = m.u64(0);
            const unsigned size = m.u32(16);
            const bool mem = m.data[20] != 0;
            if (size != 1 && size != 2 && size != 4 && size != 8) {
                *error = "BAR cycle of " + std::to_string(size) + " bytes";
                return false;
            }
            if (m.command == BAR_WRITE)
                bar_write(addr, m.u64(8), size, mem);
            else
                value = bar_read(addr, size, mem);
            break;
        }
        case DEVICE_RESET: reset(); break;
        default: *error = "unknown command " + std::to_string(m.command); return false;
    }
    // Any of these cycles may have changed the interrupt level. Following it before the reply
    // means the interrupt is signalled by the time QEMU goes on.
    irq_follow();
    if (!send_ret(socket_, value)) {
        *error = std::string("cannot answer QEMU: ") + std::strerror(errno);
        return false;
    }
    return true;
}

// --- configuration space ---

uint32_t ServedChip::config_read(uint32_t reg, int len) {
    uint32_t v;
    // An aligned cycle reaches the model whole. Four bytes at 0xFE do not: 0xFE and 0xFF come from
    // cfg_read(), 0x100 and 0x101 from extended().
    if (reg + uint32_t(len) <= uint32_t(cfg::SPACE) && reg % uint32_t(len) == 0) {
        v = f_->cfg_read(uint8_t(reg), len);
    } else {  // straddling or beyond the 256 bytes: byte by byte
        v = 0;
        for (int i = 0; i < len; ++i) {
            const uint32_t r = reg + uint32_t(i);
            const uint32_t b = r < uint32_t(cfg::SPACE) ? f_->cfg_read(uint8_t(r), 1) & 0xFF
                                                        : f_->extended(int(r));
            v |= b << (8 * i);
        }
    }
    // The watcher sees the cycle as a PC makes it, through ports 0xCF8 and 0xCFC: register 0x3D of
    // devfn 0x28 shows as port 0xCFD with address 0x8000283D.
    if (sim::Watcher* w = f_->watcher()) {
        w->cycle_begins();
        w->cycle(sim::Cycle{sim::Space::Io, 0xCFCu + (reg & 3), uint8_t(len), false, v},
                 0x80000000u | uint32_t(devfn_) << 8 | (reg & 0xFF));
    }
    return v;
}

void ServedChip::config_write(uint32_t reg, uint32_t value, int len) {
    // Shown before the model gets it, so cycles the write sets off appear after it.
    if (sim::Watcher* w = f_->watcher()) {
        w->cycle_begins();
        w->cycle(sim::Cycle{sim::Space::Io, 0xCFCu + (reg & 3), uint8_t(len), true, value},
                 0x80000000u | uint32_t(devfn_) << 8 | (reg & 0xFF));
    }
    if (reg + uint32_t(len) <= uint32_t(cfg::SPACE) && reg % uint32_t(len) == 0) {
        f_->cfg_write(uint8_t(reg), value, len);
    } else {
        // Bytes beyond the 256 are dropped; the others go in one at a time, lowest first.
        for (int i = 0; i < len; ++i)
            if (reg + uint32_t(i) < uint32_t(cfg::SPACE))
                f_->cfg_write(uint8_t(reg + uint32_t(i)), (value >> (8 * i)) & 0xFF, 1);
    }
    // COMMAND and the BARs decide what the BAR cycles reach.
    const uint32_t end = reg + uint32_t(len);
    // Tests for overlap, not for equal addresses: four bytes at 0x04 touch COMMAND, two bytes at
    // 0x06 touch neither it nor a BAR.
    if ((reg < 0x06 && end > cfg::COMMAND) || (reg < 0x28 && end > cfg::BAR0)) decode();
}

// --- BARs ---

void ServedChip::decode() {
    // The table is rebuilt from nothing each time, so no window of an old address stays. It has
    // six places, one for each BAR a function can have.
    nwindows_ = 0;
    const uint32_t cmd = f_->cfg_raw(cfg::COMMAND, 2);
    for (int i = 0; i < f_->bar_count(); ++i) {
        const BarDesc& d = f_->bar(i);
        if (d.kind == BarDesc::None) continue;
        const bool mem = d.kind == BarDesc::Mem;
        const uint64_t base = f_->bar_address(i);
        // A BAR is on when COMMAND enables its space and its address is not 0, which counts as not
        // yet programmed.
        const bool on = (cmd & (mem ? cfg::CMD_MEM : cfg::CMD_IO)) != 0 && base != 0;
        sim::Region* r = on ? f_->bar_region(i) : nullptr;
        // The model is told about disabled BARs too, so it also learns when one goes away.
        f_->on_decode_change(i, r != nullptr, uint32_t(base));
        if (r) windows_[nwindows_++] = Window{base, d.size, mem, r};
    }
}

const ServedChip::Window* ServedChip::window(uint64_t addr, unsigned size, bool mem) const {
    for (int i = 0; i < nwindows_; ++i) {
        const Window& w = windows_[i];
        // The subtraction is unsigned, so an address below the base wraps to a huge offset and
        // fails the first test. The second wants the whole cycle inside: with base 0xE000 and size
        // 0x20, four bytes at 0xE01E have only two left and find no window.
        if (w.mem == mem && addr - w.base < w.size && size <= w.size - (addr - w.base)) return &w;
    }
    return nullptr;
}

uint32_t ServedChip::region_read(const Window& w, uint64_t addr, int width) {
    sim::Watcher* watch = f_->watcher();
    if (watch) watch->cycle_begins();
    // The region takes an offset from its base, the watcher the full address. A read is shown
    // after it is made, since its value is known only then.
    const uint32_t v = w.region->read(uint32_t(addr - w.base), width);
    if (watch)
        watch->cycle(sim::Cycle{w.mem ? sim::Space::Mem : sim::Space::Io, uint32_t(addr),
                                uint8_t(width), false, v},
                     0);
    return v;
}

void ServedChip::region_write(const Window& w, uint64_t addr, uint32_t value, int width) {
    if (sim::Watcher* watch = f_->watcher()) {
        watch->cycle_begins();
        watch->cycle(sim::Cycle{w.mem ? sim::Space::Mem : sim::Space::Io, uint32_t(addr),
                                uint8_t(width), true, value},
                     0);
    }
    w.region->write(uint32_t(addr - w.base), value, width);
}

// A cycle no BAR decodes reads all ones and is dropped; eight bytes are
// two double-word cycles, the lower first.
uint64_t ServedChip::bar_read(uint64_t addr, unsigned size, bool mem) {
    const Window* w = window(addr, size, mem);
    if (!w) return size == 8 ? ~uint64_t(0) : sim::width_mask(int(size));
    if (size < 8) return region_read(*w, addr, int(size));
    // A statement of its own fixes the order: within one expression the compiler could make either
    // read first, and a register read can have side effects. window() has checked all eight bytes,
    // so addr + 4 is inside as well.
    const uint64_t low = region_read(*w, addr, 4);
    return low | uint64_t(region_read(*w, addr + 4, 4)) << 32;
}

void ServedChip::bar_write(uint64_t addr, uint64_t value, unsigned size, bool mem) {
    const Window* w = window(addr, size, mem);
    // Nothing is shown to the watcher for such a cycle, as only region_read() and region_write()
    // report BAR cycles.
    if (!w) return;
    if (size < 8) {
        region_write(*w, addr, uint32_t(value), int(size));
    } else {
        region_write(*w, addr, uint32_t(value), 4);
        region_write(*w, addr + 4, uint32_t(value >> 32), 4);
    }
}

// --- the model's master cycles ---

uint32_t ServedChip::mem_read(uint32_t addr, int width) {
    // cycle_begins() comes before the access and cycle() after it, as in region_read().
    sim::Watcher* w = f_->watcher();
    if (w) w->cycle_begins();
    const uint32_t v = ram_.read(addr, width);
    if (w) w->cycle(sim::Cycle{sim::Space::Mem, addr, uint8_t(width), false, v}, 0);
    return v;
}

void ServedChip::mem_write(uint32_t addr, uint32_t value, int width) {
    if (sim::Watcher* w = f_->watcher()) {
        w->cycle_begins();
        w->cycle(sim::Cycle{sim::Space::Mem, addr, uint8_t(width), true, value}, 0);
    }
    ram_.write(addr, value, width);
}

// --- the interrupt (level-triggered INTx over two eventfds) ---

void ServedChip::signal_irq() {
    // Nothing is lost without a descriptor: level_ keeps the state, and SET_IRQFD signals it
    // later.
    if (irq_fd_ < 0) return;
    // An eventfd takes a write of eight bytes and adds the value to its counter.
    const uint64_t one = 1;
    ssize_t n;
    do {
        n = write(irq_fd_, &one, sizeof one);
    } while (n < 0 && errno == EINTR);
}

// A rising level raises the interrupt; a falling one needs nothing, since
// the guest's end of interrupt lowers the line and asks again (resample).
void ServedChip::irq_follow() {
    const bool now = f_->irq_asserted();
    // Only the change counts: levels 0, 1, 1, 0, 1 signal twice.
    if (now && !level_) signal_irq();
    level_ = now;
}

// Call it when resample_fd() is readable. Reading empties the eventfd's counter; left unread, it
// would stay readable and wake the caller again and again.
void ServedChip::resample() {
    uint64_t count;
    ssize_t n;
    do {
        n = read(resample_fd_, &count, sizeof count);
    } while (n < 0 && errno == EINTR);
    level_ = f_->irq_asserted();
    // The end of interrupt has lowered the guest's line, so a model still asserting must signal
    // anew; irq_follow() would not, as the level never fell.
    if (level_) signal_irq();
}

void ServedChip::note(const char* text) {
    if (sim::Watcher* w = f_->watcher()) w->command_line(text);
}

}  // namespace board
