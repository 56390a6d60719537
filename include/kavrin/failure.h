// A command's failure report.  Every line that says a command failed (a
// parameter error, an unknown word, a failed expression, a refused access, a
// file that cannot be opened, a bridge tool's complaint) is printed through
// failmsg, by the monitor body and by the realizations alike.  So the shell
// knows at one place that the command met an error: a scripted run with
// --errexit ends there, after the message.
#pragma once

#include <cstdarg>
#include <cstdio>

// Set by failmsg; the shell clears it before the lines of a script and tests
// it behind every command.
inline int failure_seen = 0;

// Set while a command holds output it has formatted but not yet written (a
// dump builds each line before writing it): writes that out, so that a
// message from an access that fails mid-line stands where it always has.
inline void (*failure_flush_pending)() = nullptr;

// printf to standard output, as every message of the monitor is printed.
[[gnu::format(printf, 1, 2)]] inline void failmsg(const char* format, ...) {
    if (failure_flush_pending) failure_flush_pending();
    va_list ap;
    va_start(ap, format);
    std::vprintf(format, ap);
    va_end(ap);
    failure_seen = 1;
}
