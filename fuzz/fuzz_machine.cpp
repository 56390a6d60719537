// Random machine descriptions through the parser; a machine that builds is
// powered on and its PCI BIOS asked for every device.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/monitor_harness.h"
#include "platform/sim/sim.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::init_process();
    std::string text(reinterpret_cast<const char*>(data), size);
    // Files named in the description (eeprom_file=, ram_file) are looked for
    // and made beside it, in the private directory.
    const std::string name = fuzz::work_dir() + "/fuzz.machine";
    std::string error;
    auto m = sim::build_machine(text, name, &error);
    if (!m) {
        // A refusal names the description and the line.
        if (error.rfind(name + ":", 0) != 0) __builtin_trap();
        return 0;
    }
    for (uint16_t index = 0; index < 300; ++index) {
        sim::RmRegs r;
        r.eax = 0xB102;
        r.ecx = 0xFFFF;  // no device of that identifier: the search walks everything
        r.edx = 0x5a4c;
        r.esi = index;
        m->real_mode_interrupt(0x1A, r);
        if (r.flags & 1) break;
    }
    return 0;
}
