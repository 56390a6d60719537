// What the processor does for a 16-bit protected-mode program: loads and
// stores through a selector, checked against its descriptor, and port
// instructions.  Each is exactly one cycle of its width on the machine.
#include <cstdio>
#include <cstdlib>

#include "platform/dos16m/descriptor_table.h"

namespace {

// A protection fault ends a real program with the extender's register dump;
// here it is one line on the error stream and an abort, so that a test that
// runs past a window's limit fails loudly.
[[noreturn, gnu::cold, gnu::noinline]] void protection_fault(FARPTR p, int width, const char* why) {
    std::fprintf(stderr, "dos16m: protection fault: %d-byte access at %04x:%08x: %s\n", width,
                 unsigned(p.sel), unsigned(p.off), why);
    std::fflush(stderr);
    std::abort();
}

uint32_t linear_of(FARPTR p, int width) {
    const d16::desc_t* d = d16::descriptor_lookup(p.sel);
    if (!d) [[unlikely]]
        protection_fault(p, width, "invalid selector");
    // The last byte touched must lie within the limit; in 64 bits, so that
    // one compare covers an offset beyond the limit as well.
    if (uint64_t(p.off) + uint32_t(width - 1) > d->limit) [[unlikely]]
        protection_fault(p, width, "beyond the segment limit");
    return d->base + p.off;  // paging is off: linear addresses are physical
}

}  // namespace

uint32_t d16cpu_load(FARPTR p, int width) {
    return d16::machine().mem_read(linear_of(p, width), width);
}

void d16cpu_store(FARPTR p, uint32_t value, int width) {
    d16::machine().mem_write(linear_of(p, width), value, width);
}

// Ports need nothing of the stand-in's state: they go to whatever machine
// is installed now.
uint32_t d16cpu_in(uint16_t port, int width) { return sim::machine().io_read(port, width); }
void d16cpu_out(uint16_t port, uint32_t value, int width) {
    sim::machine().io_write(port, value, width);
}
