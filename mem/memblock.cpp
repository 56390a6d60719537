// The block commands: fill (f), move (m, mw, ml), compare (c) and search (s).
#include <cstdio>
#include <cstring>

#include "expr/expr.h"
#include "hw/hw.h"
#include "kavrin/failure.h"
#include "mem/mem.h"
#include "mem/memcmds.h"
#include "shell/cmdlin.h"
#include "shell/scan.h"

// The longest byte list or text that search takes.
constexpr uint32_t SEARCH_LIST_MAX = 128;

// Compare and search have no size limit, and a range whose end lies below
// its start is almost 4 GB long; the break key ends such a run.
static bool break_requested() { return cntrlCFlag != 0; }

void fill() {
    uint32_t strt_ptr = 0, count = 0, value = 0;
    if (getrange(&strt_ptr, &count) != 2) {
        parmerr("fill");
        return;
    }
    far_ptr w = pmiMapPhysToProtPtr(strt_ptr, count);
    if (is_null(w)) {
        failmsg("fill(): Problem in pmiMapPhysToProtPtr()\n");
        return;
    }
    // Values beyond the range stay on the line for the dispatcher.
    uint32_t n = 0;
    while (n < count && getexpr(&value)) {
        pmiWrite8(w + n, uint8_t(value));
        ++n;
    }
    // The upward byte copy from the start of the range to the first
    // unwritten byte repeats the n written bytes through the rest.
    // KEPT: with no values (n = 0) every byte is read and written back
    // unchanged, as fill has always done.
    const uint32_t rest = count - n;
    const uint32_t dest = pmiGetPhysicalAddress(w + n);
    if (rest != 0 && (dest == NO_PHYS || !repmovs(strt_ptr, dest, rest, 1)))
        failmsg("fill(): unable to complete fill (count too large?)\n");
    pmiFreeDesc(w);
}

static void do_move(int16_t bsize) {
    uint32_t src = 0, count = 0, dest = 0;
    if (getrange(&src, &count) != 2 || !getexpr(&dest)) {
        parmerr("move");
        return;
    }
    if (!repmovs(src, dest, count, bsize)) {
        // KEPT: no line end, so the next prompt follows on this line, as before.
        failmsg("do_move(): problem moving data (count too large?)");
        std::fflush(stdout);
    }
}

void moveb() { do_move(1); }
void movew() { do_move(2); }
void movel() { do_move(4); }

// From pair i on, up to the count: the index of the first pair that
// differs (true, with its values in *a and *b), or where the count or a
// break ended the look (false).  Each pair is the byte at src then the one
// at dest.  Flattened, so that both windows of a pair are made, read and
// released in this loop, with no call per byte.
[[gnu::flatten]] static bool next_difference(uint32_t src, uint32_t dest, uint32_t count,
                                             uint32_t* i, uint32_t* a, uint32_t* b) {
    for (uint32_t k = *i; k < count && !break_requested(); ++k) {
        const uint32_t x = getmem(src + k, 1);
        const uint32_t y = getmem(dest + k, 1);
        if (x != y) {
            *i = k;
            *a = x;
            *b = y;
            return true;
        }
    }
    return false;
}

void compare() {
    uint32_t src = 0, count = 0, dest = 0;
    if (getrange(&src, &count) != 2 || !getexpr(&dest)) {
        parmerr("compare");
        return;
    }
    more(0);
    uint32_t a = 0, b = 0;
    for (uint32_t i = 0; next_difference(src, dest, count, &i, &a, &b); ++i) {
        if (!more(1)) break;
        print_Nhex(8, src + i);
        std::putchar(' ');
        print_Nhex(2, a);
        std::putchar('\t');
        print_Nhex(2, b);
        std::putchar(' ');
        print_Nhex(8, dest + i);
        std::putchar('\n');
    }
    std::fflush(stdout);
}

// 1 when the count bytes behind both windows are equal; stops at the first
// difference.
static int16_t strn_compare(far_ptr ptr1, far_ptr ptr2, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        if (pmiRead8(ptr1 + i) != pmiRead8(ptr2 + i)) return 0;
    return 1;
}

// The list at physical master is read through a window, like the memory it
// is compared with.  Flattened: a window is made, read and released at
// every position, and the realization's calls are inlined here.
[[gnu::flatten]] static void find_str(uint32_t srch, uint32_t master, uint32_t master_len,
                                      uint32_t srch_len) {
    // Positions at which the whole list lies inside the range; none when the
    // list is the longer.  Counted, not compared by address, so a range
    // that runs over the top of the address space ends where it should.
    const uint32_t positions = master_len <= srch_len ? srch_len - master_len + 1 : 0;
    far_ptr m = pmiMapPhysToProtPtr(master, master_len);
    if (is_null(m)) return;
    const uint8_t first = pmiRead8(m);
    more(0);
    uint32_t p = srch;
    for (uint32_t k = 0; k < positions && !break_requested(); ++k, ++p) {
        far_ptr w = pmiMapPhysToProtPtr(p, master_len);
        if (is_null(w)) continue;  // never read through a failed window
        if (pmiRead8(w) == first && strn_compare(w, m, master_len)) {
            if (!more(1)) {
                pmiFreeDesc(w);
                break;
            }
            std::printf("%8.8lx\n", static_cast<unsigned long>(p));
        }
        pmiFreeDesc(w);
    }
    pmiFreeDesc(m);
}

static bool is_line_end(char c) { return c == '\0' || c == '\n' || c == '\r'; }

// The list after the range: a quoted text or byte values.  The whole
// quoted text is consumed even past the first 128 characters, so that no
// part of it is left to run as commands.
static uint32_t read_search_list(uint8_t* list) {
    uint32_t len = 0;
    cmd_ptr = skip_white(cmd_ptr);
    if (*cmd_ptr == '"') {
        ++cmd_ptr;
        while (!is_line_end(*cmd_ptr) && *cmd_ptr != '"') {
            if (len < SEARCH_LIST_MAX) list[len++] = uint8_t(*cmd_ptr);
            ++cmd_ptr;
        }
        if (*cmd_ptr == '"') ++cmd_ptr;
        return len;
    }
    uint32_t value = 0;
    while (len < SEARCH_LIST_MAX && getexpr(&value)) list[len++] = uint8_t(value);
    return len;
}

void search() {
    uint32_t strt = 0, count = 0;
    uint8_t list[SEARCH_LIST_MAX];
    if (getrange(&strt, &count) != 2) {
        parmerr("search");
        return;
    }
    // An empty quoted text has consumed its quotes: the report shows what
    // follows them.
    uint32_t len = read_search_list(list);
    if (len == 0) {
        parmerr("search");
        return;
    }
    // The list is handed over by physical address, so it lives in program
    // memory that the bus can reach, for this command only.
    void* buf = pmiAllocMem(len);
    uint32_t phys = buf ? pmiGetPhysicalAddress(buf) : NO_PHYS;
    if (phys == NO_PHYS) {
        failmsg("search(): no physical memory for the search list\n");
    } else {
        std::memcpy(buf, list, len);
        find_str(strt, phys, len, count);
    }
    if (buf) pmiFreeMem(buf);
    std::fflush(stdout);
}
