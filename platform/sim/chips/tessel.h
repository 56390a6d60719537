// The Tessel bus-master bridges, TesselR3 and TesselSD.
//
// Register file (BAR0 memory, BAR1 I/O, 256 bytes each, the same registers):
//   0x00-0x2C local configuration (0x00 range and 0x04 remap of local
//   space 0, 0x18 bus region descriptors, ...), 0x40-0x5C mailboxes, 0x60
//   and 0x64 doorbells, 0x68 interrupt control/status, 0x6C EEPROM control
//   (bits 24-27 the EEPROM pins), 0x70 device and vendor identifier
//   (TesselSD only; reads zero on a TesselR3), 0x94-0xB0 the TesselSD's DMA
//   channel (its channel 1), 0xF0/0xF4/0xF8 range, remap and bus region
//   descriptors of local space 1.  Other offsets read zero.  The doorbells
//   and interrupt status are plain storage.
// BAR2 maps local space 0, BAR3 local space 1 (when its range is set); the
// chip has no BAR4 or BAR5 and no expansion ROM BAR.
// On the local bus the chip decodes its own 512-byte register block at
// regbase: offsets 0x00-0xFF are the register file above, 0x100-0x130 the
// DMA registers (the TesselSD has only channel 1 there, the same registers as
// its runtime 0x94-0xB0).
#pragma once

#include "platform/sim/chips/bridge_chip.h"
#include "platform/sim/chips/dma_engine.h"

namespace sim {

class Tessel : public BridgeChip {
public:
    enum class Variant { R3, SD };
    static constexpr uint32_t DEFAULT_REGBASE = 0x30000000;
    static constexpr uint32_t REGBLOCK_SIZE = 0x200;

    explicit Tessel(Variant v);
    // Decodes the register block at local address regbase; false when it
    // overlaps board memory.
    bool set_regbase(uint32_t regbase);

    void reset() override;
    DmaEngine& dma() { return dma_; }

protected:
    uint32_t chip_read(uint32_t reg) override;
    void chip_write(uint32_t reg, uint32_t value, uint32_t lanes) override;
    void reset_registers() override;
    void load_eeprom(const uint32_t image[32]) override;
    bool local_config_register(uint32_t reg) const override {
        return reg <= 0x2C || (reg >= 0xF0 && reg <= 0xF8);
    }
    int space_of_bar(int bar) const override { return bar == 2 ? 0 : bar == 3 ? 1 : -1; }
    uint32_t space_range(int s) const override { return regs_[(s ? 0xF0 : 0x00) / 4]; }
    uint32_t space_remap(int s) const override { return regs_[(s ? 0xF4 : 0x04) / 4]; }

private:
    // The register block as the local bus sees it at regbase: the register
    // file, then the DMA registers.
    uint32_t local_reg_read(uint32_t reg);
    void local_reg_write(uint32_t reg, uint32_t value, uint32_t lanes);

    bool sd_dma(uint32_t reg) const { return variant_ == Variant::SD && reg >= 0x94 && reg < 0xB4; }
    static bool plain(uint32_t reg);

    Variant variant_;
    DmaEngine dma_;
    RegisterFileRegion<Tessel, &Tessel::local_reg_read, &Tessel::local_reg_write> local_regs_{this};
};

}  // namespace sim
