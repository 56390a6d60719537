// The TesselR3 and TesselSD bridges: their register file and DMA engine.
#include "platform/sim/chips/tessel.h"

#include "kavrin/zelkor_ids.h"

namespace sim {

namespace {
constexpr uint32_t CLASS_OTHER_BRIDGE = 0x068000;
constexpr uint32_t RTR_EEPROM_CONTROL = 0x6C;
}  // namespace

Tessel::Tessel(Variant v)
    : BridgeChip(RTR_EEPROM_CONTROL, 0x100), variant_(v), dma_(/*has_ch0=*/v == Variant::R3) {
    init_header(VENDOR_ID, DEVICE_ID_TESSEL_CFG, CLASS_OTHER_BRIDGE, v == Variant::R3 ? 0x03 : 0x04);
    set_cfg_raw(cfg::INT_PIN, 1, 1);
    set_bar(0, BarDesc{BarDesc::Mem, 0x100});
    set_bar(1, BarDesc{BarDesc::Io, 0x100});
}

bool Tessel::set_regbase(uint32_t regbase) {
    return local_.map(regbase, REGBLOCK_SIZE, &local_regs_);
}

// The DMA engine gets both its buses before the base class reset runs; local_ includes this chip's
// own register block once set_regbase() has mapped it.
void Tessel::reset() {
    dma_.connect(&bus(), &local_);
    BridgeChip::reset();
}

// Offsets that are mere storage. 0x6C, 0x70 and the DMA range are left out, so chip_write() drops
// a write to 0x70.
bool Tessel::plain(uint32_t reg) {
    return reg <= 0x2C || (reg >= 0x40 && reg <= 0x68) || (reg >= 0xF0 && reg <= 0xF8);
}

uint32_t Tessel::chip_read(uint32_t reg) {
    // Rebased to the engine's own offsets: runtime 0x94 becomes 0x14, the same register that
    // local_reg_read() reaches from 0x114.
    if (sd_dma(reg)) return dma_.reg(reg - 0x80);
    if (reg == 0x70) return variant_ == Variant::SD ? DEVICE_ID_TESSELSD : 0;
    return plain(reg) ? stored(reg) : 0;
}

void Tessel::chip_write(uint32_t reg, uint32_t value, uint32_t lanes) {
    if (sd_dma(reg))
        dma_.write_reg(reg - 0x80, value, lanes);
    else if (plain(reg))
        stored(reg) = merge(stored(reg), value, lanes);
}

void Tessel::reset_registers() {
    for (auto& r : regs_) r = 0;
    stored(0x00) = 0xFFF00000;  // space 0: 1 MiB, disabled until remapped
    stored(0x18) = 0x00000003;  // 32-bit local bus
}

// Image words are taken in order, not by register offset: word 5 goes to 0x00, word 16 to 0x2C,
// and words 17-19 to 0xF0-0xF8. Words from 21 on are not used.
void Tessel::load_eeprom(const uint32_t image[32]) {
    set_cfg_raw(0x00, image[0], 4);                    // device, vendor
    // The shift drops the low byte, where the revision sits, and the three-byte write leaves the
    // chip's own in place.
    set_cfg_raw(cfg::CLASS, image[1] >> 8, 3);         // class code; the revision is the chip's
    set_cfg_raw(cfg::INT_LINE, image[2], 4);           // max lat, min gnt, pin, routing
    stored(0x40) = image[3];                           // mailbox 0
    stored(0x44) = image[4];                           // mailbox 1
    for (int i = 0; i < 12; ++i) stored(uint32_t(4 * i)) = image[5 + i];  // local config
    for (int i = 0; i < 3; ++i) stored(0xF0 + uint32_t(4 * i)) = image[17 + i];  // space 1
    set_cfg_raw(cfg::SUBSYS, image[20], 4);
}

// Offsets below 0x100 take the register file's path; 0x100-0x133 go straight to the DMA engine on
// either variant, without the sd_dma() test. The rest of the block, up to 0x1FF, is decoded but
// reads zero.
uint32_t Tessel::local_reg_read(uint32_t reg) {
    if (reg < 0x100) return reg_read(reg);
    if (reg < 0x134) return dma_.reg(reg - 0x100);
    return 0;
}

void Tessel::local_reg_write(uint32_t reg, uint32_t value, uint32_t lanes) {
    if (reg < 0x100)
        reg_write(reg, value, lanes);
    else if (reg < 0x134)
        dma_.write_reg(reg - 0x100, value, lanes);
}

}  // namespace sim
