// The break hook: Ctrl+C and Ctrl+Break make DOS raise real-mode interrupt
// 0x23; the extender passes it up to CntrlCHandler, which only sets the
// flag, so the key never ends the program.  At exit the real-mode vector in
// force before start-up is put back.
#include <cstdio>

#include "hw/dos/dos_table.h"

namespace {

// The real-mode vector 0x23 saved at start-up; 0 once it has been restored,
// so a second clean-up restores nothing.
RMVECTOR oldCntrlCVector = 0;

}  // namespace

void breakhook_remove() {
    if (oldCntrlCVector == 0) return;
    D16SETRMVECTOR(0x23, oldCntrlCVector, nullptr);
    oldCntrlCVector = 0;
}

void breakhook_install() {
    D16GETRMVECTOR(0x23, &oldCntrlCVector);
    _dos_setvect(0x23, CntrlCHandler);
    if (!D16SETPASSUP(0x23)) std::printf("pmiSetPassup(0x23) failed...\n");
}
