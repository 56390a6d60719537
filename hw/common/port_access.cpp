// The six port functions over the realization's table: one port cycle of
// each width, and an input that was not made reads as all ones of its width.
#include "hw/common/this_realization.h"

uint8_t inp(uint16_t port) {
    uint32_t v;
    return this_realization.port_in(port, 1, &v) ? uint8_t(v) : 0xFF;
}
uint16_t inpw(uint16_t port) {
    uint32_t v;
    return this_realization.port_in(port, 2, &v) ? uint16_t(v) : 0xFFFF;
}
uint32_t inpl(uint16_t port) {
    uint32_t v;
    return this_realization.port_in(port, 4, &v) ? v : 0xFFFFFFFF;
}
void outp(uint16_t port, uint8_t value) { this_realization.port_out(port, 1, value); }
void outpw(uint16_t port, uint16_t value) { this_realization.port_out(port, 2, value); }
void outpl(uint16_t port, uint32_t value) { this_realization.port_out(port, 4, value); }
