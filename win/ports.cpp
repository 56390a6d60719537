// Ports: a Windows 95 console program may execute port instructions, so the
// run time's port functions reach the hardware directly, driver or not.
#include "hw/hw.h"
#include "platform/win95/win95.h"

uint8_t inp(uint16_t port) { return uint8_t(_inp(port)); }
uint16_t inpw(uint16_t port) { return _inpw(port); }
uint32_t inpl(uint16_t port) { return uint32_t(_inpd(port)); }
void outp(uint16_t port, uint8_t value) { _outp(port, value); }
void outpw(uint16_t port, uint16_t value) { _outpw(port, value); }
void outpl(uint16_t port, uint32_t value) { _outpd(port, value); }
