// The DPMI host under the extender: the descriptor table's storage and the
// DPMI interface (interrupt 0x31) over it, the real-mode vectors, and the simulation of real-mode interrupts (function
// 0x0300), which is how a protected-mode program reaches the PCI BIOS.
#include <cstring>

#include "platform/dos16m/descriptor_table.h"

namespace d16 {

desc_t descriptor_table[DESCRIPTORS];
uint16_t descriptor_free_head = 0;

namespace {

// DPMI error codes.
constexpr uint16_t ERR_UNSUPPORTED = 0x8001;
constexpr uint16_t ERR_DESCRIPTOR_UNAVAILABLE = 0x8011;
constexpr uint16_t ERR_INVALID_SELECTOR = 0x8022;
constexpr uint16_t ERR_INVALID_VALUE = 0x8021;

void table_empty() {
    for (desc_t& d : descriptor_table) d = desc_t{0, 0, 0, false};
    descriptor_free_head = 0;
}

// The list starts with selector 8, then 16, and so on.
void table_init() {
    table_empty();
    for (int i = DESCRIPTORS - 1; i >= 1; --i) {
        descriptor_table[i].next_free = descriptor_free_head;
        descriptor_free_head = uint16_t(i << 3);
    }
}

uint32_t pair(uint16_t hi, uint16_t lo) { return uint32_t(hi) << 16 | lo; }

void fail(dpmi_regs& r, uint16_t code) {
    r.carry = true;
    r.ax = code;
}

void simulate_rm_interrupt(dpmi_regs& r) {
    _dpmi32* b = r.es_edi;
    records_t& rec = records();
    ++rec.rm_calls;
    rec.rm_intno = uint8_t(r.bx);
    rec.rm_bh = uint8_t(r.bx >> 8);
    rec.rm_cx = r.cx;
    if (b) std::memcpy(&rec.rm_block, b, sizeof rec.rm_block);
    if (!b || switches().rm_call_fails) return fail(r, ERR_UNSUPPORTED);

    sim::RmRegs regs;
    regs.eax = b->eax;
    regs.ebx = b->ebx;
    regs.ecx = b->ecx;
    regs.edx = b->edx;
    regs.esi = b->esi;
    regs.edi = b->edi;
    regs.ebp = b->ebp;
    regs.flags = b->flags;
    regs.es = b->es;
    regs.ds = b->ds;
    regs.fs = b->fs;
    regs.gs = b->gs;
    machine().real_mode_interrupt(uint8_t(r.bx), regs);
    b->eax = regs.eax;
    b->ebx = regs.ebx;
    b->ecx = regs.ecx;
    b->edx = regs.edx;
    b->esi = regs.esi;
    b->edi = regs.edi;
    b->ebp = regs.ebp;
    b->flags = regs.flags;
    b->es = regs.es;
    b->ds = regs.ds;
    b->fs = regs.fs;
    b->gs = regs.gs;
}

}  // namespace

void descriptor_table_reset() { table_init(); }
void descriptor_table_empty() { table_empty(); }

int live_descriptors() {
    int n = 0;
    for (const desc_t& d : descriptor_table) n += d.live;
    return n;
}

uint16_t free_head_once_started() {
    boot();
    return descriptor_free_head;
}

RMVECTOR ivt_get(unsigned intno) {
    sim::Machine& m = machine();
    uint32_t at = (intno & 0xFF) * 4;
    if (at + 4 > m.ram_size()) return 0;
    const uint8_t* p = m.ram_host(at);
    uint16_t off = uint16_t(p[0] | p[1] << 8), seg = uint16_t(p[2] | p[3] << 8);
    return pair(seg, off);
}

void ivt_set(unsigned intno, RMVECTOR v) {
    sim::Machine& m = machine();
    uint32_t at = (intno & 0xFF) * 4;
    if (at + 4 > m.ram_size()) return;
    uint8_t* p = m.ram_host(at);
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

void int31(dpmi_regs& r) {
    // Not on the per-access path (the library's descriptor calls bypass it),
    // so it can afford to make sure it runs on the installed machine.
    boot();
    r.carry = false;
    uint32_t v = 0;
    switch (r.ax) {
    case 0x0000:
        // One descriptor at a time is all the library asks for.
        if (r.cx != 1) return fail(r, ERR_INVALID_VALUE);
        if (!(r.ax = dpmi_alloc_descriptor())) return fail(r, ERR_DESCRIPTOR_UNAVAILABLE);
        break;
    case 0x0001:
        if (!dpmi_free_descriptor(r.bx)) return fail(r, ERR_INVALID_SELECTOR);
        break;
    case 0x0006:
        if (!dpmi_get_base(r.bx, &v)) return fail(r, ERR_INVALID_SELECTOR);
        r.cx = uint16_t(v >> 16);
        r.dx = uint16_t(v);
        break;
    case 0x0007:
        if (!dpmi_set_base(r.bx, pair(r.cx, r.dx))) return fail(r, ERR_INVALID_SELECTOR);
        break;
    case 0x0008:
        if (!dpmi_set_limit(r.bx, pair(r.cx, r.dx))) return fail(r, ERR_INVALID_SELECTOR);
        break;
    case 0x0200:
        v = ivt_get(r.bx & 0xFF);
        r.cx = uint16_t(v >> 16);
        r.dx = uint16_t(v);
        break;
    case 0x0201:
        ivt_set(r.bx & 0xFF, pair(r.cx, r.dx));
        break;
    case 0x0300:
        simulate_rm_interrupt(r);
        break;
    default:
        fail(r, ERR_UNSUPPORTED);
    }
}

}  // namespace d16
