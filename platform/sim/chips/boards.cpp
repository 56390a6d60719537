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
#include <memory>

#include "platform/sim/chips/parvel.h"
#include "platform/sim/chips/tessel.h"

namespace sim {

namespace {

bool check_options(const DeviceLine& line, bool tessel, std::string* error) {
    for (const auto& [key, value] : line.options) {
        if (key == "busy_reads" || key == "eeprom_file" || (tessel && key == "regbase")) continue;
        *error = "unknown option '" + key + "' for " + line.kind;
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
        *error = "bad regbase '" + line.options.at("regbase") + "'";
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

}  // namespace

SIM_DEVICE_KIND("tesselr3", make_tesselr3);
SIM_DEVICE_KIND("tesselsd", make_tesselsd);
SIM_DEVICE_KIND("parvel", make_parvel);

}  // namespace sim
