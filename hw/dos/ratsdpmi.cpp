// RATSDPMI: windows onto physical memory as protected-mode descriptors, the
// accesses through them, physical addresses, and program memory from DOS.
//
// A window's descriptor is based at the physical address itself, used as a
// linear address: right while the extender runs without paging.  Only the
// translation of program memory asks the extender, and so notices paging.
#include "hw/hw.h"
#include "platform/dos16m/dos16m.h"

namespace {

// A far_ptr's seg is the selector.  One too wide for a selector is passed as
// the null selector, so that using it faults instead of reaching another
// descriptor.
FARPTR to_far(far_ptr p) {
    uint16_t sel = p.seg > 0xFFFF ? 0 : uint16_t(p.seg);
    return FARPTR{sel, p.off};
}

far_ptr from_far(FARPTR p) { return far_ptr{p.sel, p.off}; }

}  // namespace

far_ptr pmiMapPhysToProtPtr(uint32_t pAddr, uint32_t count) {
    FARPTR p = D16MAPLINEARADDRESS(pAddr);
    if (d16_is_null(p)) return null_far_ptr();
    // KEPT: the limit is the count itself, so offsets 0 to count are reachable:
    // one byte more than asked, and a count of 0 still gives one byte.
    D16SETSEGLIMIT(p.sel, count);
    D16SETSEGBASE(p.sel, pAddr);
    return from_far(p);
}

uint16_t pmiFreeDesc(far_ptr ptr) {
    // Only the selector names the window; the offset may have moved on.
    return D16FREEDESC(to_far(ptr).sel) ? 1 : 0;
}

uint32_t pmiGetPhysicalAddress(far_ptr ptr) {
    return D16GETPHYSICALADDRESS(D16GETLINEARADDRESS(to_far(ptr)));
}

uint32_t pmiGetPhysicalAddress(const void* ptr) {
    return D16GETPHYSICALADDRESS(D16GETLINEARADDRESS(d16_far_pointer(ptr)));
}

uint8_t pmiRead8(far_ptr p) { return uint8_t(d16cpu_load(to_far(p), 1)); }
uint16_t pmiRead16(far_ptr p) { return uint16_t(d16cpu_load(to_far(p), 2)); }
void pmiWrite8(far_ptr p, uint8_t v) { d16cpu_store(to_far(p), v, 1); }
void pmiWrite16(far_ptr p, uint16_t v) { d16cpu_store(to_far(p), v, 2); }

// 16-bit code has no 32-bit load or store: a double word goes through
// memcpy32 with a count of 4, which is one 32-bit cycle.
uint32_t pmiRead32(far_ptr p) {
    uint32_t v = 0;
    memcpy32(&v, p, 4);
    return v;
}

void pmiWrite32(far_ptr p, uint32_t v) { memcpy32(p, &v, 4); }

// Host buffer: DOS memory, seen by the program through an ordinary pointer.
// The request is taken modulo 65536, so 0x10000 asks D16ALLOCMEM for 0,
// which it reads as 65536 bytes.  A larger request would come back as a
// block smaller than asked, which the caller would then overrun: refused.
void* pmiAllocMem(uint32_t size) {
    if (size > 0x10000) return nullptr;
    FARPTR p = D16ALLOCMEM(uint16_t(size));
    if (d16_is_null(p)) return nullptr;
    return d16_host_pointer(p);
}

uint16_t pmiFreeMem(void* ptr) {
    FARPTR p = d16_far_pointer(ptr);
    if (d16_is_null(p)) return 0;
    return D16FREEMEM(p) ? 1 : 0;
}
