// Repeating a block of the current text, echo and the counted delay.
#include <cstdlib>
#include <cstring>

#include "expr/expr.h"
#include "hw/hw.h"
#include "kavrin/failure.h"
#include "shell/mon.h"
#include "shell/scan.h"

// Walks back from ptr to the start of the block that is still open there:
// behind an unmatched '[', behind a NUL, or the start of the text (whose
// first character is not examined).  Complete [...] groups are inside it.
char* scan_back(char* ptr) {
    int nesting = 0;
    char* p = ptr;
    while (p > cmd_start_ptr) {
        --p;
        if (p == cmd_start_ptr) break;
        if (*p == ']') {
            ++nesting;
        } else if (*p == '[') {
            if (nesting == 0) return p + 1;
            --nesting;
        } else if (*p == '\0') {
            return p + 1;
        }
    }
    return cmd_start_ptr;
}

// Where the repeat copy comes from; fault tests point it at an allocator
// that fails.
void* (*repeat_alloc)(size_t size) = std::malloc;

// The block has already run once when r is reached, so r n adds n - 1 passes;
// no count (or 0) repeats until a key is waiting.  The passes run on a copy,
// cut in front of the r, so the r itself is not run again.
// KEPT: so r 1 repeats nothing and r 0 runs 2^32 - 1 passes, as r has always
// counted; scripts rely on the count.
void again() {
    char* block = scan_back(cmd_ptr);
    size_t len = std::strlen(block);
    char* copy = static_cast<char*>(repeat_alloc(len + 1));
    if (copy == nullptr) {
        failmsg("Allocation for repeat command failed...\n");
        return;
    }
    std::memcpy(copy, block, len + 1);

    size_t off = static_cast<size_t>(cmd_ptr - block);
    do {
        --off;
    } while (off > 0 && !isdelim(copy[off]));
    copy[off] = '\0';

    uint32_t count = 0xFFFFFFFF;
    getexpr(&count);
    char* resume = cmd_ptr;
    char* saved_start = cmd_start_ptr;

    // At a keyboard the break flag is not tested here: after a break the
    // interpreter refuses each pass at once, and only the count or a key ends
    // the loop.  A script has no key to press (kbhit answers 0 for its
    // lines), so there a break ends the loop instead of leaving it to spin
    // through its remaining passes.
    bool keys = kbdIsTerminal() != 0;
    while (--count != 0) {
        cmd_ptr = cmd_start_ptr = copy;
        interp(nullptr);
        if (kbhit() || (!keys && cntrlCFlag != 0)) break;
    }

    std::free(copy);
    cmd_start_ptr = saved_start;
    cmd_ptr = resume;
}

// The line reader has already shown the whole line; echo only keeps the text
// behind it from being run.
// KEPT: echo itself prints nothing, as it always has.
void echo() {
    cmd_ptr = skip_white(cmd_ptr);
    cmd_ptr += std::strlen(cmd_ptr);
}

// An uncalibrated delay: count iterations (2^32 for 0).  The counter is
// volatile so every iteration is really executed.
// KEPT: neither a key nor the break key stops it (wait 0 counts 2^32 times),
// so that a count gives the same delay it always gave.
void monWait() {
    uint32_t count;
    if (!getexpr(&count)) {
        parmerr("monWait");
        return;
    }
    volatile uint32_t n = count;
    do {
        n = n - 1;
    } while (n != 0);
}
