// RATSDPMI: windows onto physical memory as protected-mode descriptors, the
// accesses through them, physical addresses, and program memory from DOS.
//
// A window's descriptor is based at the physical address itself, used as a
// linear address: right while the extender runs without paging.  Only the
// translation of program memory asks the extender, and so notices paging.
#include "hw/dos/dos_table.h"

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

far_ptr ratsdpmi_map(uint32_t pAddr, uint32_t count) {
    FARPTR p = D16MAPLINEARADDRESS(pAddr);
    if (d16_is_null(p)) return null_far_ptr();
    // KEPT: the limit is the count itself, so offsets 0 to count are reachable:
    // one byte more than asked, and a count of 0 still gives one byte.
    D16SETSEGLIMIT(p.sel, count);
    D16SETSEGBASE(p.sel, pAddr);
    return from_far(p);
}

uint16_t ratsdpmi_free(far_ptr ptr) {
    // Only the selector names the window; the offset may have moved on.
    return D16FREEDESC(to_far(ptr).sel) ? 1 : 0;
}

uint32_t ratsdpmi_window_phys(far_ptr ptr) {
    return D16GETPHYSICALADDRESS(D16GETLINEARADDRESS(to_far(ptr)));
}

uint32_t ratsdpmi_program_phys(const void* ptr) {
    return D16GETPHYSICALADDRESS(D16GETLINEARADDRESS(d16_far_pointer(ptr)));
}

// Every access is made: a fault of the descriptor checks is the simulated
// CPU's business, as it would be the processor's.  16-bit code has no 32-bit
// load or store: a double word goes through LONGIO's 32-bit move, which is
// one 32-bit cycle.
bool ratsdpmi_load(far_ptr p, int width, uint32_t* value) {
    *value = width == 4 ? longio_load32(p) : d16cpu_load(to_far(p), width);
    return true;
}

void ratsdpmi_store(far_ptr p, int width, uint32_t value) {
    if (width == 4)
        longio_store32(p, value);
    else
        d16cpu_store(to_far(p), value, width);
}

// Host buffer: DOS memory, seen by the program through an ordinary pointer.
// The request is taken modulo 65536, so 0x10000 asks D16ALLOCMEM for 0,
// which it reads as 65536 bytes.  A larger request would come back as a
// block smaller than asked, which the caller would then overrun: refused.
void* ratsdpmi_alloc(uint32_t size) {
    if (size > 0x10000) return nullptr;
    FARPTR p = D16ALLOCMEM(uint16_t(size));
    if (d16_is_null(p)) return nullptr;
    return d16_host_pointer(p);
}

uint16_t ratsdpmi_free_mem(void* ptr) {
    FARPTR p = d16_far_pointer(ptr);
    if (d16_is_null(p)) return 0;
    return D16FREEMEM(p) ? 1 : 0;
}
