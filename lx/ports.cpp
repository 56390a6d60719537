// Port I/O: the process is given the ports first (ioperm for the first
// 0x400, which is all it can grant; iopl for the rest), then every access is
// one in or out instruction of its width.  A refused grant is reported by
// each command that meets it and the access is not made: reads give all
// ones, writes are dropped, and nothing faults.
#include <sys/io.h>

#include <cerrno>
#include <cstdio>
#include <linux/capability.h>

#include "lx/lx.h"
#include "lx/lx_table.h"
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

// An I/O BAR of a function reached through VFIO is served by its region,
// without any grant; other ports need the grant.  An input that is not made
// answers false (it reads as all ones); an output that is not made is dropped.
bool lx_port_in(uint16_t port, int width, uint32_t* value) {
    *value = 0;
    switch (lx_vfio_port(port, width, value, false)) {
    case LX_VFIO_DONE: return true;
    case LX_VFIO_FAILED: return false;
    case LX_VFIO_NOT_MINE: break;
    }
    if (!allowed(port, width)) return false;
    *value = ops->in(port, width);
    return true;
}

void lx_port_out(uint16_t port, int width, uint32_t value) {
    if (lx_vfio_port(port, width, &value, true) != LX_VFIO_NOT_MINE) return;
    if (allowed(port, width)) ops->out(port, value, width);
}

void lx_set_port_ops(const lx_port_ops* o) {
    ops = o ? o : &real_ops;
    low = high = grant::unasked;
}

#if KAVRIN_TEST_HOOKS
// Tests: back to the start (lx_reset_for_test).
void lx_ports_reset() { low = high = grant::unasked; }
#endif
