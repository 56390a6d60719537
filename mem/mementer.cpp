// The enter commands (e, eb, ew, el): values from the command line, or
// location by location from the keys.
#include <cstdio>

#include "mem/mem.h"
#include "mem/memcmds.h"
#include "shell/cmdlin.h"
#include "shell/scan.h"
#include "expr/expr.h"

// Items per interactive line: 8 bytes' worth, whatever the increment.
constexpr int16_t ENTER_LINE_BYTES = 8;

enum EnterKey : int16_t {
    KEY_NEXT = 0,        // blank, nothing typed: leave the location alone
    KEY_NEXT_WRITE = 1,  // blank after digits: write and go on
    KEY_END = 2,         // any other key, nothing typed: leave the mode
    KEY_END_WRITE = 3,   // any other key after digits: write, then leave
    KEY_NO_MORE = 4,     // the keys ended: leave the location alone, and the mode
};

static void pad_field(int16_t width, int16_t digits) {
    std::printf("%.*s", int(width - digits), "        ");
}

// The keys for one location.  Digits are hexadecimal whatever the base and
// form the whole new value; digits beyond the field are ignored.
static int16_t getenter(uint32_t* vptr, int16_t bsize) {
    const int16_t width = int16_t(2 * bsize);
    int16_t digits = 0;
    uint32_t val = 0;
    for (;;) {
        std::fflush(stdout);
        int c = mon_getchar();
        // The end of the keys is no answer: digits typed before it are not
        // written, since nothing said they were complete.
        if (c < 0) return KEY_NO_MORE;
        if (c == ' ') {
            pad_field(width, digits);
            if (digits == 0) return KEY_NEXT;
            *vptr = val;
            return KEY_NEXT_WRITE;
        }
        if (c == 8) {
            if (digits > 0) {
                std::fputs("\b \b", stdout);
                val >>= 4;
                --digits;
            }
            continue;
        }
        int16_t h = asc_to_hex(c);
        if (h < 0) {
            pad_field(width, digits);
            if (digits == 0) return KEY_END;
            *vptr = val;
            return KEY_END_WRITE;
        }
        if (digits < width) {
            std::putchar(c);
            val = val * 16 + uint32_t(h);
            ++digits;
        }
    }
}

static void inter_enter(uint32_t ptr, int16_t bsize, uint32_t enter_inc) {
    for (;;) {
        print_Nhex(8, ptr);
        std::putchar(' ');
        for (int16_t item = 0; item < ENTER_LINE_BYTES; item = int16_t(item + bsize)) {
            uint32_t val = 0;
            print_Nhex(uint16_t(2 * bsize), getmem(ptr, bsize));
            std::putchar(':');
            switch (getenter(&val, bsize)) {
            case KEY_NEXT: break;
            case KEY_NEXT_WRITE: setmem(ptr, bsize, val); break;
            case KEY_END: std::putchar('\n'); return;
            case KEY_END_WRITE:
                setmem(ptr, bsize, val);
                std::putchar('\n');
                return;
            case KEY_NO_MORE:
                std::putchar('\n');
                answer_never_came("the location shown is not written");
                return;
            }
            ptr += enter_inc;
            std::fputs("  ", stdout);
        }
        std::putchar('\n');
    }
}

static void do_enter(int16_t bsize) {
    uint32_t address = 0, value = 0, enter_inc = uint32_t(bsize);
    last_size = bsize;
    if (!getexpr(&address)) {
        parmerr("do_enter");
        return;
    }
    cmd_ptr = skip_white(cmd_ptr);
    if (uint16_t n = cmd_compare(cmd_ptr, "INC")) {
        char* keyword = cmd_ptr;
        cmd_ptr += n;
        if (!getexpr(&enter_inc)) {
            // An increment that is not there is a mistake, not a request
            // for the width: write nothing and show the keyword.
            cmd_ptr = keyword;
            parmerr("do_enter");
            return;
        }
    }
    if (getexpr(&value)) {
        do {
            setmem(address, bsize, value);
            address += enter_inc;
        } while (getexpr(&value));
    } else if (isdelim(*cmd_ptr)) {
        inter_enter(address, bsize, enter_inc);
    } else {
        parmerr("do_enter");
    }
    std::fflush(stdout);
}

void enter() { do_enter(last_size); }
void enterb() { do_enter(1); }
void enterw() { do_enter(2); }
void enterl() { do_enter(4); }
