// The history ring: command lines one after another as NUL-terminated
// strings in a 4000-byte ring.  A line that does not fit before the end is
// split and goes on at the start; once writing has wrapped, new lines
// overwrite the oldest, and a line partly overwritten can no longer be
// recalled.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "shell/cmdlin.h"

build_int curr_line = 0;
void* (*cl_malloc)(size_t size) = std::malloc;

namespace {

constexpr uint16_t HISTORY_SIZE = 4000;

// Marks a ring whose allocation failed: not null, so no later save tries to
// allocate again, and never dereferenced because history_head stays null.
char history_failed;
char* const HISTORY_OFF = &history_failed;

char* history_buf = nullptr;
char* history_end = nullptr;
char* history_head = nullptr;  // where the next line goes; null: no history
char* last_history_head = nullptr;
uint16_t hbuf_full = 0;

char* ring_next(char* p) { return p + 1 == history_end ? history_buf : p + 1; }

// The newest line equals cmdlin (its NUL included), read across the end.
bool same_as_last(const char* cmdlin) {
    const char* p = last_history_head;
    for (const char* q = cmdlin;; ++q) {
        if (*p != *q) return false;
        if (*q == '\0') return true;
        p = ring_next(const_cast<char*>(p));
    }
}

}  // namespace

void hbuf_malloc(uint16_t size) {
    history_head = nullptr;
    if (history_buf != nullptr && history_buf != HISTORY_OFF) std::free(history_buf);
    history_buf = nullptr;
    // A ring needs room for the NUL at byte 0 and at least one line.
    char* buf = size >= 2 ? static_cast<char*>(cl_malloc(size)) : nullptr;
    if (buf == nullptr) {
        std::fprintf(stderr, "Error allocating history buffer\n");
        history_buf = HISTORY_OFF;
        return;
    }
    std::memset(buf, 0, size);
    history_buf = buf;
    history_head = last_history_head = buf + 1;
    history_end = buf + size;
    hbuf_full = 0;
}

uint16_t save_cmd_line(const char* cmdlin) {
    size_t length = std::strlen(cmdlin) + 1;
    if (history_buf == nullptr) hbuf_malloc(HISTORY_SIZE);
    if (history_head == nullptr) return 0;
    // A line as long as the ring would overwrite itself.
    if (length >= static_cast<size_t>(history_end - history_buf)) return 0;
    if (same_as_last(cmdlin)) return 0;
    last_history_head = history_head;
    size_t room = static_cast<size_t>(history_end - history_head);
    if (length >= room) {
        std::memcpy(history_head, cmdlin, room);
        history_head = history_buf;
        hbuf_full = 1;
        cmdlin += room;
        length -= room;
    }
    std::memcpy(history_head, cmdlin, length);
    history_head += length;
    return 1;
}

uint16_t restore_cmd(build_int line, uint16_t* idxptr, char* cmdlin) {
    if (history_head == nullptr) return 0;
    // Walk back from the NUL that ends the newest line (not counted), one
    // NUL per line, to the NUL in front of the wanted line.
    long wanted = static_cast<long>(curr_line) - line;
    if (wanted < 1) return 0;
    char* p;
    if (history_head != history_buf) {
        p = history_head - 1;
    } else {
        if (!hbuf_full) return 0;
        p = history_end - 1;
    }
    for (long nuls = 0; nuls < wanted;) {
        if (p == history_buf) {
            if (!hbuf_full) return 0;
            p = history_end;
        }
        --p;
        if (p == history_head) return 0;  // round the whole ring
        if (*p == '\0') ++nuls;
    }
    char* from = ring_next(p);

    uint16_t old_idx = *idxptr;
    char old_text[256];
    std::memcpy(old_text, cmdlin, sizeof old_text);
    cl_put_times("\b", old_idx);
    uint16_t n = 0;
    // A saved line has at most 255 characters; the bound keeps the copy
    // inside the line buffer whatever the ring holds.
    for (; n < 255 && *from != '\0'; from = ring_next(from)) {
        cmdlin[n] = *from;
        cl_putc(*from);
        ++n;
    }
    cmdlin[n] = '\0';
    if (old_idx > n) {
        for (uint16_t i = n; i < old_idx; ++i) {
            cl_putc(' ');
            cmdlin[i] = '\0';
        }
        cl_put_times("\b", old_idx - n);
    } else if (old_text[n] != '\0') {
        // The recalled line's NUL lands on a column that still shows old
        // text from behind the cursor: blank it, or the screen would show a
        // character that is not in the line.
        cl_putc(' ');
        cl_putc('\b');
    }
    *idxptr = n;
    return 1;
}
