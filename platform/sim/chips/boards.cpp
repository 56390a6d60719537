// The device kinds "tesselr3", "tesselsd" and "parvel", and the maker's
// boards of the default machine.
//
// Options of their device lines:
//   regbase=ADDR     (Tessels) local address of the chip's register block,
//                    default 0x30000000
//   busy_reads=N     length of an EEPROM write cycle in reads of the EEPROM
//                    control register, default 50
//   eeprom_file=PATH persistence file of the EEPROM (platform/sim/chips/
//                    eeprom_file.h gives its format)
// Board memory comes from the device's local memory lines and the EEPROM's
// words from its eeprom lines; a persistence file that exists wins over them.
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string>

#include "platform/sim/chips/parvel.h"
#include "platform/sim/shown_token.h"
#include "platform/sim/chips/tessel.h"
#include "kavrin/zelkor_ids.h"

namespace sim {

namespace {

bool check_options(const DeviceLine& line, bool tessel, std::string* error) {
    for (const auto& [key, value] : line.options) {
        if (key == "busy_reads" || key == "eeprom_file" || (tessel && key == "regbase")) continue;
        *error = "unknown option '" + shown_token(key) + "' for " + line.kind;
        return false;
    }
    return true;
}

std::unique_ptr<PciFunction> make_tessel(Tessel::Variant v, const DeviceLine& line,
                                         std::string* error) {
    if (!check_options(line, true, error)) return nullptr;
    auto t = std::make_unique<Tessel>(v);
    uint32_t regbase = Tessel::DEFAULT_REGBASE;
    if (!option_u32(line.options, "regbase", &regbase)) {
        *error = "bad regbase '" + shown_token(line.options.at("regbase")) + "'";
        return nullptr;
    }
    if (!t->configure(line, error)) return nullptr;
    if (!t->set_regbase(regbase)) {
        *error = "register block at regbase overlaps local memory";
        return nullptr;
    }
    return t;
}

std::unique_ptr<PciFunction> make_tesselr3(const DeviceLine& line, std::string* error) {
    return make_tessel(Tessel::Variant::R3, line, error);
}

std::unique_ptr<PciFunction> make_tesselsd(const DeviceLine& line, std::string* error) {
    return make_tessel(Tessel::Variant::SD, line, error);
}

std::unique_ptr<PciFunction> make_parvel(const DeviceLine& line, std::string* error) {
    if (!check_options(line, false, error)) return nullptr;
    auto p = std::make_unique<Parvel>();
    if (!p->configure(line, error)) return nullptr;
    return p;
}

// An "eeprom" line with the image dwords from word 0, each as two words,
// the upper half first (the order in which the chips load them).
std::string eeprom_line(const char* site, std::initializer_list<uint32_t> image) {
    std::string s = std::string("eeprom ") + site + " 0";
    char buf[16];
    for (uint32_t d : image) {
        std::snprintf(buf, sizeof buf, " 0x%04x 0x%04x", unsigned(d >> 16), unsigned(d & 0xFFFF));
        s += buf;
    }
    return s + "\n";
}

constexpr uint32_t TESSEL_ID = uint32_t(DEVICE_ID_TESSEL_CFG) << 16 | VENDOR_ID;

// A Tessel board's EEPROM, 0x00 to 0x50: identifier, class code, interrupt
// pin A, mailboxes, space 0 over range at local base, 32-bit bus, no
// expansion ROM, no direct master, no space 1, subsystem.
std::string tessel_eeprom(const char* site, uint32_t range, uint32_t base, uint16_t subsys) {
    return eeprom_line(site, {TESSEL_ID, 0x06800000, 0x00000100, 0, 0, range, base | 1, 0, 0, 0, 0,
                              0x00000003, 0, 0, 0, 0, 0, 0, 0, 0,
                              uint32_t(subsys) << 16 | VENDOR_ID});
}

// The maker's boards of the default machine, at bus 0 devices 0xb to 0xd.
std::string default_boards() {
    std::string s;
    s += "# The maker's boards: a TesselR3 evaluation board (1 MiB SRAM at local\n"
         "# 0x10000000, register block at 0x30000000, BAR2 showing the SRAM),\n"
         "# a TesselSD board and a Parvel board.\n";
    s += "device 0:b.0 tesselr3 regbase=0x30000000\n";
    s += "local 0:b.0 0x10000000 1M\n";
    s += tessel_eeprom("0:b.0", 0xFFF00000, 0x10000000, 0x0301);
    s += "device 0:c.0 tesselsd regbase=0x30000000\n";
    s += "local 0:c.0 0x10000000 512K\n";
    s += tessel_eeprom("0:c.0", 0xFFF80000, 0x10000000, 0x0302);
    s += "device 0:d.0 parvel\n";
    s += "local 0:d.0 0x00000000 1M\n";
    // Identifier, class, subsystem, interrupt pin A; LAS0RR 1 MiB, other
    // spaces and the ROM off; LAS0BA at local 0, enabled; LAS0BRD 32-bit;
    // chip selects, INTCSR and CNTRL zero.
    s += eeprom_line("0:d.0", {DEVICE_ID_PARVEL, 0x06800000, uint32_t(0x0101) << 16 | VENDOR_ID,
                               0x00000100, 0xFFF00000, 0, 0, 0, 0, 0x00000001, 0, 0, 0, 0,
                               0x00000003, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    return s;
}

}  // namespace

SIM_DEVICE_KIND("tesselr3", make_tesselr3);
SIM_DEVICE_KIND("tesselsd", make_tesselsd);
SIM_DEVICE_KIND("parvel", make_parvel);

static const bool default_boards_registered = register_default_lines(default_boards().c_str());

}  // namespace sim
