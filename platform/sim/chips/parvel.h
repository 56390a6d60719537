// The Parvel target bridge (no DMA engine).
//
// Register file (BAR0 memory, BAR1 I/O, 128 bytes each):
//   0x00-0x0C LAS0RR-LAS3RR ranges of local spaces 0-3, 0x10 EROMRR,
//   0x14-0x20 LAS0BA-LAS3BA remaps (bit 0 enables the space), 0x24 EROMBA,
//   0x28-0x34 LAS0BRD-LAS3BRD bus region descriptors, 0x38 EROMBRD,
//   0x3C-0x48 CS0BASE-CS3BASE chip selects, 0x4C INTCSR, 0x50 CNTRL (bits
//   24-27 the EEPROM pins).  Other offsets read zero.
// BAR2-BAR5 map local spaces 0-3, each present when its range is set.  The
// chip selects are stored; the board's memory is decoded by local address.
#pragma once

#include "platform/sim/chips/bridge_chip.h"

namespace sim {

class Parvel : public BridgeChip {
public:
    Parvel();

protected:
    uint32_t chip_read(uint32_t reg) override;
    void chip_write(uint32_t reg, uint32_t value, uint32_t lanes) override;
    void reset_registers() override;
    void load_eeprom(const uint32_t image[32]) override;
    bool local_config_register(uint32_t reg) const override { return reg <= 0x50; }
    int space_of_bar(int bar) const override { return bar >= 2 && bar <= 5 ? bar - 2 : -1; }
    uint32_t space_range(int s) const override { return regs_[s]; }
    uint32_t space_remap(int s) const override { return regs_[5 + s]; }
};

}  // namespace sim
