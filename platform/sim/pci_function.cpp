// The configuration space of a PCI function: masked writes and BAR types.
#include "platform/sim/pci_function.h"

#include <algorithm>

namespace sim {

// Keeps 256 configuration bytes beside two parallel byte arrays, one of writable bits and one of
// write-one-to-clear bits. Setup calls store a register's reset value and its masks together;
// later configuration writes pass through those masks, and BAR addresses are worked out from the
// stored bytes on demand, with no second copy to keep in step. Description bytes wait in given_
// until apply_given lays them over the reset state.
PciFunction::PciFunction() = default;
PciFunction::~PciFunction() = default;

Machine& PciFunction::machine() const { return bus_->machine(); }

// Little-endian; the uint8_t cast wraps offsets past 0xFF to 0, so the index stays inside the
// array.
uint32_t PciFunction::cfg_raw(uint8_t reg, int width) const {
    uint32_t v = 0;
    for (int i = 0; i < width; i++) v |= uint32_t(cfg_[uint8_t(reg + i)]) << (8 * i);
    return v;
}

void PciFunction::set_cfg_raw(uint8_t reg, uint32_t val, int width) {
    for (int i = 0; i < width; i++) cfg_[uint8_t(reg + i)] = uint8_t(val >> (8 * i));
}

uint32_t PciFunction::cfg_read(uint8_t reg, int width) { return cfg_raw(reg, width); }

void PciFunction::cfg_write(uint8_t reg, uint32_t val, int width) {
    for (int i = 0; i < width; i++) {
        uint8_t r = uint8_t(reg + i);
        uint8_t v = uint8_t(val >> (8 * i));
        uint8_t n = uint8_t((cfg_[r] & ~wmask_[r]) | (v & wmask_[r]));
        // Clears from v, not n, so a w1c bit needs no wmask bit: writing 0 leaves it set, writing
        // 1 clears it.
        cfg_[r] = uint8_t(n & ~(v & w1c_[r]));
    }
}

void PciFunction::set_wmask(uint8_t reg, uint32_t mask, int width) {
    for (int i = 0; i < width; i++) wmask_[uint8_t(reg + i)] = uint8_t(mask >> (8 * i));
}

void PciFunction::set_w1c(uint8_t reg, uint32_t mask, int width) {
    for (int i = 0; i < width; i++) w1c_[uint8_t(reg + i)] = uint8_t(mask >> (8 * i));
}

void PciFunction::init_header(uint16_t vendor, uint16_t device, uint32_t class_code,
                              uint8_t revision, bool multi) {
    set_cfg_raw(cfg::VENDOR, vendor, 2);
    set_cfg_raw(cfg::DEVICE, device, 2);
    set_cfg_raw(cfg::REVISION, revision, 1);
    set_cfg_raw(cfg::CLASS, class_code & 0xFFFFFF, 3);
    cfg_[cfg::HEADER_TYPE] = multi ? 0x80 : 0x00;
    set_wmask(cfg::COMMAND, cfg::CMD_IO | cfg::CMD_MEM | cfg::CMD_MASTER | 0x0140, 2);
    // Status: the error bits are write-one-to-clear.
    set_w1c(cfg::STATUS, 0xF900, 2);
    set_wmask(0x0C, 0xFF, 1);  // cache line size
    set_wmask(0x0D, 0xFF, 1);  // latency timer
    set_wmask(cfg::INT_LINE, 0xFF, 1);
}

void PciFunction::set_bar(int i, BarDesc d) {
    if (i < 0 || i > 5) return;
    // A 64-bit BAR needs the next register for its upper half, which BAR 5 lacks.
    if (d.is64 && (d.kind != BarDesc::Mem || i == 5)) d.is64 = false;
    uint8_t reg = uint8_t(cfg::BAR0 + 4 * i);
    bars_[i] = d;
    uint32_t type = 0;
    uint64_t mask = 0;
    if (d.kind == BarDesc::Mem) {
        uint64_t size = d.size < 16 ? 16 : d.size;
        bars_[i].size = size;
        type = (d.prefetchable ? 0x8 : 0x0) | (d.is64 ? 0x4 : 0x0);
        // Needs a power-of-two size: 0x1000 leaves bits 12 and up writable, so all ones reads back
        // as 0xFFFFF000 plus type bits.
        mask = ~(size - 1) & ~uint64_t(0xF);
    } else if (d.kind == BarDesc::Io) {
        uint64_t size = d.size < 4 ? 4 : d.size;
        bars_[i].size = size;
        type = 0x1;
        mask = ~(size - 1) & 0xFFFFFFFCu;
    }
    set_cfg_raw(reg, type, 4);
    set_wmask(reg, uint32_t(mask), 4);
    if (d.is64) {
        // Kind None makes decoding skip the upper half. For 8G the low mask is 0 and the upper one
        // 0xFFFFFFFE.
        bars_[i + 1] = BarDesc{};
        set_cfg_raw(uint8_t(reg + 4), 0, 4);
        set_wmask(uint8_t(reg + 4), uint32_t(mask >> 32), 4);
    }
}

void PciFunction::set_rom(uint32_t size) {
    // rom_reg follows the header type, so that byte must be set first.
    if (rom_reg() == 0 || size == 0) return;
    if (size < 0x800) size = 0x800;
    rom_size_ = size;
    set_cfg_raw(rom_reg(), 0, 4);
    // Bit 0 is the enable bit; a 64K ROM gets mask 0xFFFF0001.
    set_wmask(rom_reg(), (~(size - 1) & 0xFFFFF800u) | 1u, 4);
}

uint32_t PciFunction::bar_base(int i) const {
    uint32_t v = cfg_raw(uint8_t(cfg::BAR0 + 4 * i), 4);
    if (bars_[i].kind == BarDesc::Io) return v & ~3u;
    return v & ~15u;
}

uint64_t PciFunction::bar_address(int i) const {
    uint64_t low = bar_base(i);
    if (!bars_[i].is64) return low;
    return low | uint64_t(cfg_raw(uint8_t(cfg::BAR0 + 4 * i + 4), 4)) << 32;
}

void PciFunction::give(const DeviceLine& line) {
    if (!line.config.empty()) {
        size_t n = std::min<size_t>(line.config.size(), cfg::EXTENDED_SPACE);
        // Only grows, so bytes from an earlier call survive a shorter or partly given later one.
        if (given_.size() < n) given_.resize(n, -1);
        for (size_t r = 0; r < line.config.size() && r < given_.size(); r++)
            if (line.config[r] >= 0) given_[r] = line.config[r];
    }
    if (!line.wmask.empty()) {
        given_wmask_.resize(cfg::SPACE, -1);
        for (size_t r = 0; r < line.wmask.size() && r < given_wmask_.size(); r++)
            if (line.wmask[r] >= 0) given_wmask_[r] = line.wmask[r];
    }
}

bool PciFunction::any_given(int reg, int width) const {
    for (int r = reg; r < reg + width; r++)
        if (given(r)) return true;
    return false;
}

void PciFunction::apply_given() {
    for (int r = 0; r < cfg::SPACE && r < int(given_.size()); r++)
        if (given_[r] >= 0) cfg_[r] = uint8_t(given_[r]);
    // Runs between the two loops: it sees the given bytes, and given masks still override what it
    // sets.
    follow_given_bytes();
    for (int r = 0; r < int(given_wmask_.size()); r++)
        if (given_wmask_[r] >= 0) wmask_[r] = uint8_t(given_wmask_[r]);
}

}  // namespace sim
