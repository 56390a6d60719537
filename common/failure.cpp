// A command's failure report (kavrin/failure.h).
#include "kavrin/failure.h"

#include <cstdarg>
#include <cstdio>

int failure_seen = 0;

void failmsg(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    std::vprintf(format, ap);
    va_end(ap);
    failure_seen = 1;
}
