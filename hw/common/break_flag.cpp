// The break flag and its handler, the same in every realization; each one
// keeps only how it hooks the handler to its break key (InitMonInts) and how
// it unhooks it at exit (CleanupMonInts).
#include "hw/hw.h"

volatile build_int cntrlCFlag = 0;

// Runs at interrupt or signal time, or on a thread the system makes: it
// touches nothing but the flag.
void CntrlCHandler() { cntrlCFlag = 1; }
