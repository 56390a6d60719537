// Ports: a Windows 95 console program may execute port instructions, so the
// run time's port functions reach the hardware directly, driver or not.
#include "win/win_table.h"

bool runtime_port_in(uint16_t port, int width, uint32_t* value) {
    switch (width) {
    case 1: *value = uint8_t(_inp(port)); break;
    case 2: *value = _inpw(port); break;
    default: *value = uint32_t(_inpd(port)); break;
    }
    return true;
}

void runtime_port_out(uint16_t port, int width, uint32_t value) {
    switch (width) {
    case 1: _outp(port, uint8_t(value)); break;
    case 2: _outpw(port, uint16_t(value)); break;
    default: _outpd(port, value); break;
    }
}
