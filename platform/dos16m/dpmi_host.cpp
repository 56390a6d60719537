// The DPMI host under the extender: a descriptor table of fixed size, the
// real-mode vectors, and the simulation of real-mode interrupts (function
// 0x0300), which is how a protected-mode program reaches the PCI BIOS.
#include <cstring>

#include "platform/dos16m/internal.h"

namespace d16 {
namespace {

// DPMI error codes.
constexpr uint16_t ERR_UNSUPPORTED = 0x8001;
constexpr uint16_t ERR_DESCRIPTOR_UNAVAILABLE = 0x8011;
constexpr uint16_t ERR_INVALID_SELECTOR = 0x8022;
constexpr uint16_t ERR_INVALID_VALUE = 0x8021;

// Selectors are index << 3; index 0 stays unused so that selector 0 is the
// null selector.  Free descriptors form a list through `next`, which makes
// allocation and release constant-time (windows are made and released for
// every single memory access).
struct desc_t {
    uint32_t base;
    uint32_t limit;
    int next;  // next free index, or -1
    bool live;
};
desc_t table[DESCRIPTORS];
int free_head = -1;
int live_count = 0;

void table_init() {
    for (int i = 0; i < DESCRIPTORS; ++i) table[i] = desc_t{0, 0, -1, false};
    free_head = -1;
    for (int i = DESCRIPTORS - 1; i >= 1; --i) {
        table[i].next = free_head;
        free_head = i;
    }
    live_count = 0;
}

desc_t* lookup(uint16_t sel) {
    if (sel & 7) return nullptr;  // only the selectors this host hands out
    int i = sel >> 3;
    if (i <= 0 || i >= DESCRIPTORS || !table[i].live) return nullptr;
    return &table[i];
}

uint32_t pair(uint16_t hi, uint16_t lo) { return uint32_t(hi) << 16 | lo; }

void fail(dpmi_regs& r, uint16_t code) {
    r.carry = true;
    r.ax = code;
}

void alloc_descriptors(dpmi_regs& r) {
    if (r.cx != 1) return fail(r, ERR_INVALID_VALUE);  // the library asks for one at a time
    if (switches().descriptors_exhausted || free_head < 0 ||
        machine().faults().alloc_should_fail(sim::ALLOC_DESCRIPTOR))
        return fail(r, ERR_DESCRIPTOR_UNAVAILABLE);
    int i = free_head;
    free_head = table[i].next;
    table[i] = desc_t{0, 0, -1, true};
    ++live_count;
    r.ax = uint16_t(i << 3);
}

void free_descriptor(dpmi_regs& r) {
    desc_t* d = lookup(r.bx);
    if (!d) return fail(r, ERR_INVALID_SELECTOR);
    int i = r.bx >> 3;
    *d = desc_t{0, 0, free_head, false};
    free_head = i;
    --live_count;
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

bool descriptor(uint16_t sel, uint32_t* base, uint32_t* limit) {
    const desc_t* d = lookup(sel);
    if (!d) return false;
    *base = d->base;
    *limit = d->limit;
    return true;
}

int live_descriptors() { return live_count; }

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
    boot();
    r.carry = false;
    desc_t* d;
    switch (r.ax) {
    case 0x0000:
        alloc_descriptors(r);
        break;
    case 0x0001:
        free_descriptor(r);
        break;
    case 0x0006:
        if (!(d = lookup(r.bx))) return fail(r, ERR_INVALID_SELECTOR);
        r.cx = uint16_t(d->base >> 16);
        r.dx = uint16_t(d->base);
        break;
    case 0x0007:
        if (!(d = lookup(r.bx))) return fail(r, ERR_INVALID_SELECTOR);
        d->base = pair(r.cx, r.dx);
        break;
    case 0x0008:
        if (!(d = lookup(r.bx))) return fail(r, ERR_INVALID_SELECTOR);
        d->limit = pair(r.cx, r.dx);
        break;
    case 0x0200: {
        RMVECTOR v = ivt_get(r.bx & 0xFF);
        r.cx = uint16_t(v >> 16);
        r.dx = uint16_t(v);
        break;
    }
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
