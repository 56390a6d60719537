// The processor as a ring-3 Win32 program uses it: loads and stores through
// linear addresses, each one bus cycle of its width at the translated
// physical address, and page faults for pages the program may not touch.
#include <cstdio>
#include <cstdlib>

#include "platform/sim/sim.h"
#include "platform/vmm/internal.h"

namespace vmm {
namespace {

PageFaultHandler fault_handler = nullptr;

bool valid_width(int width) { return width == 1 || width == 2 || width == 4; }

void default_fault(uint32_t linear, int width, bool write) {
    uint32_t e = detail::entry_of(linear >> 12);
    const char* why = !valid_width(width)   ? "no such access width"
                      : !(e & PTE_PRESENT) ? "page not present"
                      : !(e & PTE_USER)  ? "supervisor page"
                                         : "read-only page";
    std::fprintf(stderr, "vmm: page fault: %s of %d byte(s) at linear %08x (%s)\n",
                 write ? "store" : "load", width, unsigned(linear), why);
    std::fflush(stderr);
    std::abort();
}

[[gnu::cold, gnu::noinline]] void page_fault(uint32_t linear, int width, bool write) {
    PageFaultHandler h = fault_handler ? fault_handler : default_fault;
    h(linear, width, write);
}

// The physical address of a ring-3 access's byte, or false (a fault).
bool translate(const detail::space& s, uint32_t linear, bool write, uint32_t* phys) {
    uint32_t e = detail::pte(s, linear >> 12);
    if (!(e & PTE_PRESENT) || !(e & PTE_USER) || (write && !(e & PTE_WRITE))) return false;
    *phys = (e & 0xFFFFF000u) | (linear & 0xFFF);
    return true;
}

// Where the access's bytes are: true when one cycle at *phys reaches them
// all; false with *split when the access needs one cycle per byte; false
// without it when the access faults (reported already).
bool place(const detail::space& s, uint32_t linear, int width, bool write, uint32_t* phys,
           bool* split) {
    *split = false;
    if (!valid_width(width) || !translate(s, linear, write, phys)) [[unlikely]] {
        page_fault(linear, width, write);
        return false;
    }
    if ((linear & 0xFFF) + uint32_t(width) <= 0x1000) [[likely]]
        return true;
    uint32_t next_lin = (linear | 0xFFF) + 1, next_phys;
    if (!translate(s, next_lin, write, &next_phys)) {
        page_fault(next_lin, width, write);
        return false;
    }
    if (next_phys == ((*phys | 0xFFF) + 1)) return true;
    *split = true;
    return false;
}

// The accesses that cross no page boundary and do not fault, which are
// nearly all: the page's entry, one look at its bits, one cycle.
bool in_one_page(const detail::space& s, uint32_t linear, int width, uint32_t need,
                 uint32_t* phys) {
    const uint32_t e = s.pages[linear >> 12].pte;
    if ((e & need) != need || !valid_width(width) || (linear & 0xFFF) + uint32_t(width) > 0x1000)
        return false;
    *phys = (e & 0xFFFFF000u) | (linear & 0xFFF);
    return true;
}

[[gnu::noinline]] uint32_t lin_read_other(const detail::space& s, uint32_t linear, int width) {
    uint32_t phys;
    bool split;
    sim::Machine& m = *s.machine;
    if (place(s, linear, width, false, &phys, &split)) return m.mem_read(phys, width);
    if (!split) return 0xFFFFFFFF;
    uint32_t v = 0;
    for (int i = 0; i < width; ++i) {
        uint32_t p;
        if (!translate(s, linear + uint32_t(i), false, &p)) return 0xFFFFFFFF;
        v |= (m.mem_read(p, 1) & 0xFF) << (8 * i);
    }
    return v;
}

[[gnu::noinline]] void lin_write_other(const detail::space& s, uint32_t linear, uint32_t value,
                                       int width) {
    uint32_t phys;
    bool split;
    sim::Machine& m = *s.machine;
    if (place(s, linear, width, true, &phys, &split)) {
        m.mem_write(phys, value, width);
        return;
    }
    if (!split) return;
    for (int i = 0; i < width; ++i) {
        uint32_t p;
        if (!translate(s, linear + uint32_t(i), true, &p)) return;
        m.mem_write(p, (value >> (8 * i)) & 0xFF, 1);
    }
}

}  // namespace

uint32_t lin_read(uint32_t linear, int width) {
    const detail::space& s = detail::state();
    uint32_t phys;
    if (in_one_page(s, linear, width, PTE_PRESENT | PTE_USER, &phys)) [[likely]]
        return s.machine->mem_read(phys, width);
    return lin_read_other(s, linear, width);
}

void lin_write(uint32_t linear, uint32_t value, int width) {
    const detail::space& s = detail::state();
    uint32_t phys;
    if (in_one_page(s, linear, width, PTE_PRESENT | PTE_USER | PTE_WRITE, &phys)) [[likely]] {
        s.machine->mem_write(phys, value, width);
        return;
    }
    lin_write_other(s, linear, value, width);
}

bool lin_to_phys(uint32_t linear, uint32_t* phys) {
    uint32_t e = detail::entry_of(linear >> 12);
    if (!(e & PTE_PRESENT)) return false;
    if (phys) *phys = (e & 0xFFFFF000u) | (linear & 0xFFF);
    return true;
}

void set_page_fault_handler(PageFaultHandler h) { fault_handler = h; }

}  // namespace vmm
