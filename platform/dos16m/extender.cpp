// The extender's interrupt plumbing: protected-mode vectors and the pass-up
// of real-mode interrupts.  A pass-up points the real-mode vector at the
// extender's own real-mode stub; when the interrupt is raised in real mode,
// the stub switches to protected mode and runs the protected-mode handler.
#include "platform/dos16m/internal.h"

namespace d16 {
namespace {

// The extender's real-mode stubs: one entry per interrupt in its own segment.
constexpr uint16_t STUB_SEGMENT = 0x00A0;
RMVECTOR stub_of(unsigned intno) { return RMVECTOR(STUB_SEGMENT) << 16 | (intno & 0xFF) * 4; }

d16_handler pm_vectors[256];
bool passed_up[256];

}  // namespace

void extender_reset() {
    for (int i = 0; i < 256; ++i) {
        pm_vectors[i] = nullptr;
        passed_up[i] = false;
    }
}

bool set_passup(unsigned intno) {
    boot();
    if (switches().passup_refused) return false;
    intno &= 0xFF;
    passed_up[intno] = true;
    ivt_set(intno, stub_of(intno));
    return true;
}

void set_pm_vector(unsigned intno, d16_handler h) {
    boot();
    pm_vectors[intno & 0xFF] = h;
}

void raise_rm_interrupt(unsigned intno) {
    boot();
    intno &= 0xFF;
    RMVECTOR v = ivt_get(intno);
    if (passed_up[intno] && v == stub_of(intno)) {
        // The stub reflects to whatever protected-mode handler is installed;
        // without one the interrupt simply returns.
        if (pm_vectors[intno]) pm_vectors[intno]();
        return;
    }
    // Anything else is real-mode code; of interrupt 0x23 that is DOS's own
    // handler (or whatever a program put there, which we cannot run).
    if (intno == 0x23) dos_default_break();
}

}  // namespace d16
