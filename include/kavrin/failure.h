// A command's failure report.  Every line that says a command failed (a
// parameter error, an unknown word, a failed expression, a refused access, a
// file that cannot be opened, a bridge tool's complaint) is printed through
// failmsg, by the monitor body and by the realizations alike.  So the shell
// knows at one place that the command met an error: a scripted run with
// --errexit ends there, after the message.
// Included by the monitor body, the realizations (win/, lx/) and the
// simulated EEPROM (platform/sim/chips/serial_eeprom.cpp).
#pragma once

// Set by failmsg; the shell clears it before the lines of a script and tests
// it behind every command.
extern int failure_seen;

// Set while a command holds output it has formatted but not yet written (a
// dump builds each line before writing it): writes that out, so that a
// message from an access that fails mid-line stands where it always has.
extern void (*failure_flush_pending)();

// printf to standard output, as every message of the monitor is printed,
// after what failure_flush_pending writes out, and failure_seen set
// (common/failure.cpp, library kavrin_failure).
[[gnu::format(printf, 1, 2)]] void failmsg(const char* format, ...);
