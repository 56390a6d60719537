// The register file, EEPROM wiring and local-space windows that the three
// bridge chips share.
#include "platform/sim/chips/bridge_chip.h"

#include <cstdio>

namespace sim {

// The file holds one 32-bit word per four bytes of regs_size, all zero until reset() fills it.
// stored() and eeprom_pins() mask offsets with regs_size - 1, so the size must be a power of two.
BridgeChip::BridgeChip(uint32_t eeprom_control, uint32_t regs_size)
    : regs_size_(regs_size), eeprom_control_(eeprom_control), regs_(regs_size / 4, 0) {}

// Stops at the first bad line and undoes nothing, so memory mapped by then stays; the board makers
// drop the chip when this returns false.
bool BridgeChip::configure(const DeviceLine& line, std::string* error) {
    for (const LocalMemory& m : line.local_memory) {
        // Checked before the allocation below, so an oversized line never claims host memory.
        if (m.size > MAX_BOARD_MEMORY) {
            *error = "local memory larger than 64M";
            return false;
        }
        auto mem = std::make_unique<BoardMemory>(m.size);
        if (!local_.map(m.base, m.size, mem.get())) {
            *error = "local memory overlaps or leaves the local address space";
            return false;
        }
        // The bus was given a raw pointer and memories_ keeps the block alive; moving the
        // unique_ptr leaves the block at its address.
        memories_.push_back(std::move(mem));
    }
    for (const DeviceLine::LocalRegister& r : line.local_registers) {
        if (!local_config_register(r.offset)) {
            char buf[80];
            std::snprintf(buf, sizeof buf, "no local configuration register at 0x%02x", unsigned(r.offset));
            *error = buf;
            return false;
        }
    }
    // Only kept here: reset() writes them over the values loaded from the EEPROM.
    local_registers_ = line.local_registers;
    for (int i = 0; i < SerialEeprom::WORDS; ++i) eeprom_.set_word(i, line.eeprom[i]);
    uint32_t busy = SerialEeprom::DEFAULT_BUSY_READS;
    if (!option_u32(line.options, "busy_reads", &busy) || busy > 100000) {
        *error = "bad busy_reads '" + line.options.at("busy_reads") + "'";
        return false;
    }
    eeprom_.set_busy_reads(int(busy));
    // Comes after set_word, since the words of an existing file win over those of the device line.
    if (!line.eeprom_file.empty() && !eeprom_.attach_file(line.eeprom_file, error)) return false;
    return true;
}

// BAR0 and BAR1 share one register region. Space windows are built at first use and then kept, so
// later calls return the same object.
Region* BridgeChip::bar_region(int bar) {
    if (bar == 0 || bar == 1) return &registers_;
    if (bar < 0 || bar > 5 || space_of_bar(bar) < 0 || bars_[bar].kind == BarDesc::None)
        return nullptr;
    if (!spaces_[bar]) spaces_[bar] = std::make_unique<Space>(this, bar);
    return spaces_[bar].get();
}

// The order matters: reset values, EEPROM image, the line's registers, and last the BARs, whose
// sizes come from the final range registers.
void BridgeChip::reset() {
    eeprom_.set_faults(&machine().faults());
    reset_registers();
    uint32_t image[32];
    read_eeprom_image(image);
    // A blank part (the identifier dword all ones) leaves the reset values.
    if (image[0] != 0xFFFFFFFFu) load_eeprom(image);
    // A copy of a board carries its registers as they were read; the EEPROM
    // pins among them are the part's, not loaded, as at the EEPROM load.
    for (const DeviceLine::LocalRegister& r : local_registers_)
        stored(r.offset) = r.offset == eeprom_control_ ? r.value & ~EE_PINS : r.value;
    for (int bar = 2; bar < 6; ++bar)
        if (space_of_bar(bar) >= 0) set_space_bar(bar, space_of_bar(bar));
}

void BridgeChip::read_eeprom_image(uint32_t image[32]) {
    auto clock = [this](bool di) {
        eeprom_.write(true, false, di);
        eeprom_.write(true, true, di);
    };
    eeprom_.write(false, false, false);
    eeprom_.write(true, false, false);
    // Nine bits, highest first: 0x180 is 1 10 000000, a start bit, the READ opcode and word
    // address 0.
    for (int bit = 8; bit >= 0; --bit) clock(((0x180u >> bit) & 1) != 0);  // READ word 0
    for (int i = 0; i < 32; ++i) {
        uint32_t v = 0;
        // Each dword takes two 16-bit words, the first ending up in the upper half; 32 dwords use
        // up all 64 words.
        for (int b = 0; b < 32; ++b) {
            clock(false);
            v = (v << 1) | (eeprom_.read() ? 1u : 0u);
        }
        image[i] = v;
    }
    eeprom_.write(false, false, false);
}

void BridgeChip::set_space_bar(int bar, int s) {
    const uint32_t range = space_range(s) & ~0xFu;
    // For range 0xFFF00000, ~range + 1 is 0x00100000, and the AND leaves 0x00100000, a 1 MiB BAR.
    const uint32_t size = range & (~range + 1);  // lowest one bit
    if (size == 0)
        set_bar(bar, BarDesc{});
    else
        set_bar(bar, BarDesc{BarDesc::Mem, size, (space_range(s) & 8) != 0});
}

uint32_t BridgeChip::reg_read(uint32_t reg) {
    reg &= ~3u;
    if (reg == eeprom_control_) return eeprom_control_read();
    if (reg >= regs_size_) return 0;
    return chip_read(reg);
}

void BridgeChip::reg_write(uint32_t reg, uint32_t value, uint32_t lanes) {
    reg &= ~3u;
    if (reg == eeprom_control_)
        eeprom_control_write(value, lanes);
    else if (reg < regs_size_)
        chip_write(reg, value, lanes);
}

uint32_t BridgeChip::eeprom_control_read() {
    const uint32_t v = stored(eeprom_control_) & ~EE_DO;
    const bool dout = eeprom_.read();  // may end a write cycle: DO turns ready
    show_eeprom_pins();
    return v | (dout ? EE_DO : 0);
}

void BridgeChip::eeprom_control_write(uint32_t value, uint32_t lanes) {
    uint32_t& r = stored(eeprom_control_);
    // DO is taken out of the lanes, so a host write can't change its stored bit.
    r = merge(r, value, lanes & ~EE_DO);
    eeprom_.write((r & EE_CS) != 0, (r & EE_SK) != 0, (r & EE_DI) != 0);
    show_eeprom_pins();
}

int BridgeChip::eeprom_pins() const {
    // Same index as stored(), which a const method can't call. DO comes from data_out() below, not
    // read(), which may end a write cycle.
    const uint32_t r = regs_[(eeprom_control_ & (regs_size_ - 1)) / 4];
    return ((r & EE_CS) ? Watcher::PIN_CS : 0) | ((r & EE_SK) ? Watcher::PIN_SK : 0) |
           ((r & EE_DI) ? Watcher::PIN_DI : 0) | (eeprom_.data_out() ? Watcher::PIN_DO : 0);
}

// Registers are looked up at each access, so a new remap value acts at once. With range 0xFFF00000
// and remap 0x10000001, offset 0x1234 gives local 0x10001234.
bool BridgeChip::Space::map(uint32_t offset, uint32_t* local) const {
    const int s = chip_->space_of_bar(bar_);
    const uint32_t remap = chip_->space_remap(s);
    if (!(remap & 1)) return false;
    const uint32_t range = chip_->space_range(s) & ~0xFu;
    *local = (offset & ~range) | (remap & ~0xFu & range);
    return true;
}

uint32_t BridgeChip::Space::read(uint32_t offset, int width) {
    uint32_t local;
    if (!map(offset, &local)) return width_mask(width);
    return chip_->local_.read(local, width);
}

void BridgeChip::Space::write(uint32_t offset, uint32_t value, int width) {
    uint32_t local;
    if (map(offset, &local)) chip_->local_.write(local, value, width);
}

}  // namespace sim
