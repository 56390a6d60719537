// A command's failure report (kavrin/failure.h).
#include "kavrin/failure.h"

#include <cstdarg>
#include <cstdio>

// Prints failure reports to standard output, after an optional hook has run, and sets failure_seen
// to 1.
int failure_seen = 0;
void (*failure_flush_pending)() = nullptr;

void failmsg(const char* format, ...) {
    if (failure_flush_pending) failure_flush_pending();
    va_list ap;
    va_start(ap, format);
    std::vprintf(format, ap);
    va_end(ap);
    failure_seen = 1;
}
