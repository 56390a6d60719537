// The Parvel target bridge's register file and identification.
#include "platform/sim/chips/parvel.h"

#include "kavrin/zelkor_ids.h"

namespace sim {

namespace {
constexpr uint32_t CLASS_OTHER_BRIDGE = 0x068000;
constexpr uint32_t CNTRL = 0x50;
}  // namespace

Parvel::Parvel() : BridgeChip(CNTRL, 0x80) {
    init_header(VENDOR_ID, DEVICE_ID_PARVEL_CFG, CLASS_OTHER_BRIDGE, 0x02);
    set_cfg_raw(cfg::INT_PIN, 1, 1);
    set_bar(0, BarDesc{BarDesc::Mem, 0x80});
    set_bar(1, BarDesc{BarDesc::Io, 0x80});
}

uint32_t Parvel::chip_read(uint32_t reg) { return reg <= CNTRL ? stored(reg) : 0; }

void Parvel::chip_write(uint32_t reg, uint32_t value, uint32_t lanes) {
    if (reg <= CNTRL) stored(reg) = merge(stored(reg), value, lanes);
}

void Parvel::reset_registers() {
    for (auto& r : regs_) r = 0;
    stored(0x00) = 0xFFF00000;  // LAS0RR: 1 MiB, disabled until LAS0BA enables it
}

void Parvel::load_eeprom(const uint32_t image[32]) {
    set_cfg_raw(0x00, image[0], 4);             // device, vendor
    set_cfg_raw(cfg::CLASS, image[1] >> 8, 3);  // class code; the revision is the chip's
    set_cfg_raw(cfg::SUBSYS, image[2], 4);
    set_cfg_raw(cfg::INT_LINE, image[3], 4);
    // LAS0RR at EEPROM 0x10 on to CNTRL at 0x60: the registers 0x00-0x50 in order.
    for (uint32_t reg = 0; reg < CNTRL; reg += 4) stored(reg) = image[4 + reg / 4];
    stored(CNTRL) = image[4 + CNTRL / 4] & ~EE_PINS;  // the pins are not loaded
}

}  // namespace sim
