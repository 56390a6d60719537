// The extender's library: descriptors, DOS memory, vectors and real-mode
// interrupts.  The library is part of the extender, so its descriptor calls go
// straight to the host's functions; vectors and real-mode interrupts go
// through the DPMI interface as a client's would.
#include <cstring>

#include "platform/dos16m/descriptor_table.h"

namespace {

using d16::dpmi_regs;

bool dpmi(dpmi_regs& r) {
    d16::int31(r);
    return !r.carry;
}

// A new descriptor with the given base and limit; selector, or 0.  The
// allocation starts the stand-in when it has not started.
uint16_t new_descriptor(uint32_t base, uint32_t limit) {
    return d16::dpmi_alloc_descriptor(base, limit);
}

}  // namespace

// A window is made, set and freed for every single memory access, so the
// calls on a descriptor do not start the stand-in: before the start (and
// after shutdown) the table holds no live descriptor, and they fail as they
// would once started.
FARPTR D16MAPLINEARADDRESS(uint32_t linear) {
    uint16_t sel = new_descriptor(linear, 0xFFFF);
    return FARPTR{sel, 0};
}

int D16SETSEGLIMIT(uint16_t sel, uint32_t limit) {
    return d16::dpmi_set_limit(sel, limit);
}

int D16SETSEGBASE(uint16_t sel, uint32_t base) {
    return d16::dpmi_set_base(sel, base);
}

int D16FREEDESC(uint16_t sel) {
    return d16::dpmi_free_descriptor(sel);
}

uint32_t D16GETLINEARADDRESS(FARPTR ptr) {
    d16::boot();
    uint32_t base;
    if (!d16::dpmi_get_base(ptr.sel, &base)) return 0xFFFFFFFF;
    return base + ptr.off;
}

uint32_t D16GETPHYSICALADDRESS(uint32_t linear) {
    d16::boot();
    if (linear == 0xFFFFFFFF) return 0xFFFFFFFF;
    // With paging off linear addresses are physical ones.  With paging on
    // (a memory manager below us) the program's own memory is remapped and
    // the extender cannot say where it is.
    uint32_t base, size;
    if (d16::switches().paging && d16::dos_block_of(linear, &base, &size, nullptr))
        return 0xFFFFFFFF;
    return linear;
}

FARPTR D16ALLOCMEM(uint16_t size) {
    // 0 stands for 65536; the rounding is 16-bit arithmetic, as in the
    // library, which is what makes 0 come out as 0x1000 paragraphs.
    uint16_t paras = uint16_t(uint16_t(uint16_t(size - 1) >> 4) + 1);
    uint32_t phys = d16::dos_alloc(paras);
    if (phys == 0xFFFFFFFF) return FARPTR{0, 0};
    uint16_t sel = new_descriptor(phys, uint32_t(paras) * 16 - 1);
    if (!sel) {
        d16::dos_free(phys);
        return FARPTR{0, 0};
    }
    d16::dos_set_selector(phys, sel);
    return FARPTR{sel, 0};
}

// The block whose own descriptor `sel` is: true with its base and size.
// Another descriptor onto the same memory (a window) is not the block.
static bool block_of_selector(uint16_t sel, uint32_t* base, uint32_t* size) {
    uint32_t dbase, limit;
    uint16_t owner;
    return sel && d16::descriptor(sel, &dbase, &limit) &&
           d16::dos_block_of(dbase, base, size, &owner) && owner == sel;
}

int D16FREEMEM(FARPTR ptr) {
    d16::boot();
    uint32_t base, size;
    if (!block_of_selector(ptr.sel, &base, &size)) return 0;
    if (d16::switches().freemem_refuses) return 0;
    if (!d16::dos_free(base)) return 0;
    D16FREEDESC(ptr.sel);
    return 1;
}

void* d16_host_pointer(FARPTR ptr) {
    d16::boot();
    uint32_t base, size;
    if (!block_of_selector(ptr.sel, &base, &size) || ptr.off >= size) return nullptr;
    return d16::machine().ram_host(base + ptr.off);
}

FARPTR d16_far_pointer(const void* host) {
    d16::boot();
    if (!host) return FARPTR{0, 0};
    uint32_t phys = d16::machine().host_to_phys(host), base, size;
    uint16_t sel;
    if (phys == 0xFFFFFFFF || !d16::dos_block_of(phys, &base, &size, &sel) || !sel)
        return FARPTR{0, 0};
    return FARPTR{sel, phys - base};
}

int D16GETRMVECTOR(unsigned intno, RMVECTOR* vec) {
    dpmi_regs r;
    r.ax = 0x0200;
    r.bx = uint16_t(intno & 0xFF);
    if (!dpmi(r)) return 0;
    *vec = RMVECTOR(r.cx) << 16 | r.dx;
    return 1;
}

int D16SETRMVECTOR(unsigned intno, RMVECTOR vec, RMVECTOR* old) {
    if (old && !D16GETRMVECTOR(intno, old)) return 0;
    dpmi_regs r;
    r.ax = 0x0201;
    r.bx = uint16_t(intno & 0xFF);
    r.cx = uint16_t(vec >> 16);
    r.dx = uint16_t(vec);
    return dpmi(r);
}

int D16SETPASSUP(unsigned intno) { return d16::set_passup(intno) ? 1 : 0; }

int D16SIGNALRMINTERRUPT(unsigned intno, _dpmi32* in, _dpmi32* out) {
    in->ss = 0;
    in->sp = 0;  // the DPMI host supplies the real-mode stack
    if (out != in) std::memcpy(out, in, sizeof *out);
    dpmi_regs r;
    r.ax = 0x0300;
    r.bx = uint16_t(intno & 0xFF);  // BH = 0: no flags
    r.cx = 0;                       // no stack words to copy
    r.es_edi = out;
    return dpmi(r);
}

void _dos_setvect(unsigned intno, d16_handler handler) { d16::set_pm_vector(intno, handler); }
