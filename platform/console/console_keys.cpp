// Key decoding: bytes from the terminal (or a pipe) become the codes the PC
// keyboard service delivers.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "platform/console/console.h"
#include "platform/console/console_internal.h"

namespace console_detail {
bool input_ended = false;
int pushed_back = CONSOLE_NO_BYTE;
int queued = CONSOLE_NO_BYTE;
}  // namespace console_detail

namespace {

// How long the bytes of one escape sequence may be apart.  A terminal sends
// a sequence in one write; a person cannot type Escape and the next key this
// fast, so a lone Escape is told apart after this pause.
constexpr int ESC_PAUSE_MS = 50;
// The wait for a key wakes up this often; there is nothing to do then.
constexpr int IDLE_WAKE_MS = 1000;

constexpr int NO_BYTE = CONSOLE_NO_BYTE;
constexpr int END = -2;      // the input has ended

int ext_prefix = 0;
using console_detail::input_ended;
using console_detail::pushed_back;
using console_detail::queued;

// PC scan codes of the keys a terminal sends as escape sequences.
constexpr int SC_HOME = 71, SC_UP = 72, SC_PGUP = 73, SC_LEFT = 75, SC_RIGHT = 77, SC_END = 79,
              SC_DOWN = 80, SC_PGDN = 81, SC_INS = 82, SC_DEL = 83;
// Ctrl+@ on the PC keyboard: prefix 0, code 3.
constexpr int SC_CTRL_AT = CONSOLE_SC_CTRL_AT;

// Letter-final forms: ESC [ x and ESC O x, with any modifier parameters.
int scan_of_letter(int final) {
    switch (final) {
    case 'A': return SC_UP;
    case 'B': return SC_DOWN;
    case 'C': return SC_RIGHT;
    case 'D': return SC_LEFT;
    case 'H': return SC_HOME;
    case 'F': return SC_END;
    default: return 0;
    }
}

// VT forms: ESC [ n ~.
int scan_of_vt(int n) {
    switch (n) {
    case 1: case 7: return SC_HOME;
    case 2: return SC_INS;
    case 3: return SC_DEL;
    case 4: case 8: return SC_END;
    case 5: return SC_PGUP;
    case 6: return SC_PGDN;
    default: return 0;
    }
}

// The next byte: waits up to timeout_ms (-1: as long as it takes, waking now
// and then).  A signal (the break key) does not end an unbounded wait.
int next_byte(int timeout_ms) {
    if (pushed_back != NO_BYTE) {
        int b = pushed_back;
        pushed_back = NO_BYTE;
        return b;
    }
    if (input_ended) return END;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        int wait = IDLE_WAKE_MS;
        if (timeout_ms >= 0) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now()).count();
            wait = left < 0 ? 0 : static_cast<int>(left);
        }
        struct pollfd p{console_fd(), POLLIN, 0};
        int r = poll(&p, 1, wait);
        if (r < 0 && errno != EINTR) break;
        if (r > 0) {
            unsigned char c;
            ssize_t n = read(console_fd(), &c, 1);
            if (n == 1) return c;
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            break;  // end of file, or an error that ends the input
        }
        if (r == 0 && timeout_ms >= 0) return NO_BYTE;
    }
    input_ended = true;
    return END;
}

int two_results(int prefix, int scan) {
    queued = scan;
    return prefix;
}

// After ESC: a known sequence gives a key (its first result), a lone ESC
// gives 27, and an unknown sequence gives NO_BYTE (nothing).
int decode_escape() {
    int intro = next_byte(ESC_PAUSE_MS);
    if (intro == NO_BYTE || intro == END) return 27;
    if (intro != '[' && intro != 'O') {
        pushed_back = intro;  // Escape, then an ordinary key
        return 27;
    }
    // Parameters (digits and ';'), then the final byte.  Only the first
    // parameter matters; later ones are modifiers (Shift, Ctrl).
    int first = 0;
    bool in_first = true;
    for (;;) {
        int c = next_byte(ESC_PAUSE_MS);
        if (c == NO_BYTE || c == END) return NO_BYTE;  // cut short: drop it
        if (c >= '0' && c <= '9') {
            if (in_first && first < 1000) first = first * 10 + (c - '0');
        } else if (c == ';') {
            in_first = false;
        } else if (c >= 0x40 && c <= 0x7E) {
            int scan = c == '~' && intro == '[' ? scan_of_vt(first) : scan_of_letter(c);
            return scan ? two_results(ext_prefix, scan) : NO_BYTE;
        } else {
            return NO_BYTE;  // not a sequence we know how to read
        }
    }
}

}  // namespace

void console_set_ext_prefix(int prefix) { ext_prefix = prefix & 0xFF; }

int console_kbhit() {
    console_open();
    if (queued != NO_BYTE) return 1;  // the second half of a key already read
    if (console_is_script()) return 0;
    console_keep_raw();  // the pager waits for its key by asking here
    if (pushed_back != NO_BYTE || input_ended) return 1;
    struct pollfd p{console_fd(), POLLIN, 0};
    return poll(&p, 1, 0) > 0 ? 1 : 0;  // POLLHUP counts: getch returns -1 at once
}

namespace {

int next_key() {
    if (queued != NO_BYTE) {
        int k = queued;
        queued = NO_BYTE;
        return k;
    }
    std::fflush(stdout);
    console_line_waiting();
    console_keep_raw();
    for (;;) {
        int b = next_byte(-1);
        switch (b) {
        case END: return -1;
        case 0x7F: case 8: return 8;
        case 10: return 13;
        case 13: {
            int n = next_byte(0);  // 13 10 is one Enter
            if (n != 10 && n != NO_BYTE && n != END) pushed_back = n;
            return 13;
        }
        case 0: return two_results(0, SC_CTRL_AT);
        case 27: {
            int k = decode_escape();
            if (k != NO_BYTE) return k;
            continue;
        }
        default: return b;
        }
    }
}

}  // namespace

int console_getch() {
    console_open();
    console_key_part part = queued != NO_BYTE ? CONSOLE_KEY_SCAN_CODE : CONSOLE_KEY_PLAIN;
    const int k = next_key();
    if (part == CONSOLE_KEY_PLAIN && queued != NO_BYTE) part = CONSOLE_KEY_PREFIX;
    console_line_key(k, part);
    return k;
}
