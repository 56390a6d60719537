// Port I/O: the process is given the ports first (ioperm for the first
// 0x400, which is all it can grant; iopl for the rest), then every access is
// one in or out instruction of its width.  A refused grant is reported by
// each command that meets it and the access is not made: reads give all
// ones, writes are dropped, and nothing faults.
#include <sys/io.h>

#include <cerrno>
#include <cstdio>
#include <linux/capability.h>

#include "hw/hw.h"
#include "lx/lx.h"
#include "lx/vfio.h"

namespace {

constexpr unsigned IOPERM_PORTS = 0x400;

uint32_t real_in(uint16_t port, int width) {
    switch (width) {
    case 1: {
        uint8_t v;
        asm volatile("inb %1, %0" : "=a"(v) : "Nd"(port));
        return v;
    }
    case 2: {
        uint16_t v;
        asm volatile("inw %1, %0" : "=a"(v) : "Nd"(port));
        return v;
    }
    default: {
        uint32_t v;
        asm volatile("inl %1, %0" : "=a"(v) : "Nd"(port));
        return v;
    }
    }
}

void real_out(uint16_t port, uint32_t value, int width) {
    switch (width) {
    case 1: asm volatile("outb %0, %1" : : "a"(uint8_t(value)), "Nd"(port)); break;
    case 2: asm volatile("outw %0, %1" : : "a"(uint16_t(value)), "Nd"(port)); break;
    default: asm volatile("outl %0, %1" : : "a"(value), "Nd"(port)); break;
    }
}

const lx_port_ops real_ops{ioperm, iopl, real_in, real_out};
const lx_port_ops* ops = &real_ops;

enum class grant { unasked, granted, refused };
grant low = grant::unasked;   // ports below 0x400, through ioperm (or iopl)
grant high = grant::unasked;  // every port, through iopl
int low_err = 0, high_err = 0;  // why each was refused

// A kernel built without port access for programs answers ENOSYS.
const char* why_not(int err) {
    return err == ENOSYS ? "the kernel is built without I/O port access for programs "
                           "(CONFIG_X86_IOPL_IOPERM)"
                         : nullptr;
}

// A refused grant is kept, not asked again, and said by every command that
// needs it.
void refuse_high() {
    lx_refuse(LX_REFUSE_PORTS_HIGH, "I/O ports: iopl(3)", high_err, CAP_SYS_RAWIO, why_not(high_err));
}
void refuse_low() {
    lx_refuse(LX_REFUSE_PORTS_LOW, "I/O ports below 0x400: ioperm", low_err, CAP_SYS_RAWIO, why_not(low_err));
}

bool ask_iopl() {
    if (high == grant::unasked) {
        if (ops->iopl(3) == 0) {
            high = grant::granted;
        } else {
            high_err = errno;
            high = grant::refused;
        }
    }
    if (high == grant::refused) refuse_high();
    return high == grant::granted;
}

bool allowed(uint16_t port, int width) {
    if (unsigned(port) + unsigned(width) > IOPERM_PORTS) return ask_iopl();
    if (high == grant::granted) return true;
    if (low == grant::unasked) {
        if (ops->ioperm(0, IOPERM_PORTS, 1) == 0) {
            low = grant::granted;
        } else {
            low_err = errno;
            low = grant::refused;
        }
    }
    if (low == grant::refused) refuse_low();
    return low == grant::granted;
}

}  // namespace

bool lx_port_allowed(uint16_t port, int width) { return allowed(port, width); }

namespace {

// An I/O BAR of a function reached through VFIO is served by its region,
// without any grant; other ports need the grant.
uint32_t in(uint16_t port, int width, uint32_t ones) {
    uint32_t v = 0;
    switch (lx_vfio_port(port, width, &v, false)) {
    case LX_VFIO_DONE: return v;
    case LX_VFIO_FAILED: return ones;
    case LX_VFIO_NOT_MINE: break;
    }
    return allowed(port, width) ? ops->in(port, width) : ones;
}

void out(uint16_t port, uint32_t value, int width) {
    if (lx_vfio_port(port, width, &value, true) != LX_VFIO_NOT_MINE) return;
    if (allowed(port, width)) ops->out(port, value, width);
}

}  // namespace

uint8_t inp(uint16_t port) { return uint8_t(in(port, 1, 0xFF)); }
uint16_t inpw(uint16_t port) { return uint16_t(in(port, 2, 0xFFFF)); }
uint32_t inpl(uint16_t port) { return in(port, 4, 0xFFFFFFFF); }
void outp(uint16_t port, uint8_t value) { out(port, value, 1); }
void outpw(uint16_t port, uint16_t value) { out(port, value, 2); }
void outpl(uint16_t port, uint32_t value) { out(port, value, 4); }

void lx_set_port_ops(const lx_port_ops* o) {
    ops = o ? o : &real_ops;
    low = high = grant::unasked;
}

#if KAVRIN_TEST_HOOKS
// Tests: back to the start (lx_reset_for_test).
void lx_ports_reset() { low = high = grant::unasked; }
#endif
