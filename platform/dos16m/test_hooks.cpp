// The test hooks of dos16m_test.h.
#include "platform/dos16m/dos16m_test.h"
#include "platform/dos16m/descriptor_table.h"

namespace dos16m_test {

void reset() { d16::shutdown(); }
int live_descriptors() {
    d16::boot();
    return d16::live_descriptors();
}
// Index 0 is the null selector and never handed out, so 1024 entries give 1023.
int descriptor_capacity() { return d16::DESCRIPTORS - 1; }
bool descriptor_of(uint16_t sel, uint32_t* base, uint32_t* limit) {
    d16::boot();
    return d16::descriptor(sel, base, limit);
}
void set_passup_refused(bool on) { d16::switches().passup_refused = on; }
void set_paging(bool on) { d16::switches().paging = on; }
void set_descriptors_exhausted(bool on) { d16::switches().descriptors_exhausted = on; }
void set_freemem_refuses(bool on) { d16::switches().freemem_refuses = on; }
void set_rm_call_fails(bool on) { d16::switches().rm_call_fails = on; }

// The reference is to one static copy, which the next call overwrites; requests failed by
// set_rm_call_fails are recorded too.
const rm_call& last_rm_call() {
    static rm_call c;
    const d16::records_t& r = d16::records();
    c = rm_call{r.rm_block, r.rm_intno, r.rm_bh, r.rm_cx, r.rm_calls};
    return c;
}

uint16_t last_dos_alloc_paragraphs() { return d16::records().last_alloc_paras; }

// Runs the protected-mode handler if 0x23 is passed up and its vector still points at the stub,
// otherwise DOS's default.
void press_break() { d16::raise_rm_interrupt(0x23); }
void set_default_break_records(bool on) { d16::switches().default_break_records = on; }
bool default_break_ran() { return d16::records().default_break_ran; }

}  // namespace dos16m_test
