// The break flag, its handler and the break hook's start and end, the same
// in every realization; each one keeps only how it hooks the handler to its
// break key (break_install) and how it unhooks it at exit (break_remove).
#include <cstdlib>

#include "hw/common/this_realization.h"

volatile build_int cntrlCFlag = 0;

// Runs at interrupt or signal time, or on a thread the system makes: it
// touches nothing but the flag.
void CntrlCHandler() { cntrlCFlag = 1; }

void CleanupMonInts() { this_realization.break_remove(); }

void InitMonInts() {
    std::atexit(CleanupMonInts);
    this_realization.break_install();
}
