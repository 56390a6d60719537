// The C run time of the console program: port functions straight onto the
// simulated PC's port space, and the console's keys with the Windows
// console's prefix 0xE0 in front of the cursor block's scan codes.
#include "platform/console/console.h"
#include "platform/sim/sim.h"
#include "platform/win95/win95.h"

namespace {

void use_windows_prefix() {
    static bool set = false;
    if (set) return;
    set = true;
    console_set_ext_prefix(0xE0);
}

// The command lines that the keys and the command files make go to the
// machine's recorder, if there is one, from the program's start.
const bool lines_reported = (console_on_line(sim::note_input_line), true);

}  // namespace

int _inp(unsigned short port) { return int(sim::machine().io_read(port, 1) & 0xFF); }
unsigned short _inpw(unsigned short port) {
    return (unsigned short)(sim::machine().io_read(port, 2));
}
unsigned long _inpd(unsigned short port) { return sim::machine().io_read(port, 4); }

int _outp(unsigned short port, int value) {
    sim::machine().io_write(port, uint32_t(value) & 0xFF, 1);
    return value;
}
unsigned short _outpw(unsigned short port, unsigned short value) {
    sim::machine().io_write(port, value, 2);
    return value;
}
unsigned long _outpd(unsigned short port, unsigned long value) {
    sim::machine().io_write(port, uint32_t(value), 4);
    return value;
}

int _kbhit() {
    use_windows_prefix();
    return console_kbhit();
}

int _getch() {
    use_windows_prefix();
    return console_getch();
}

int _isatty(int fd) {
    if (fd != 0) return 0;
    return console_is_script() ? 0 : 1;
}
