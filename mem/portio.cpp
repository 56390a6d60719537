// The port commands: i, ib, iw, il (display) and ob, ow, ol (output), each
// port element one port cycle of its width.
#include <cstdio>

#include "expr/expr.h"
#include "hw/hw.h"
#include "mem/mem.h"
#include "mem/memcmds.h"
#include "shell/cmdlin.h"
#include "shell/cmd_table.h"
#include "shell/scan.h"

static int16_t last_io_size = 1;    // width of the last display; i adopts it
static uint32_t display_port = 0;   // where a display without a port begins

constexpr uint32_t IO_LINE_BYTES = 16;

static uint32_t getio(uint16_t port_addr, int16_t bsize) {
    switch (bsize) {
    case 1: return inp(port_addr) & 0xFFu;
    case 2: return inpw(port_addr);
    case 4: return inpl(port_addr);
    }
    illegal_width(bsize);
    return 0;
}

// One line of 16 bytes of port space.  The values are kept, little-endian,
// in a line buffer so the character column shows what was read: each port
// is read once.
static void display_io(uint16_t port_addr, uint32_t count, int16_t bsize) {
    uint8_t line[IO_LINE_BYTES] = {};
    print_Nhex(4, port_addr);
    for (uint32_t i = 0; i < IO_LINE_BYTES; i += uint32_t(bsize), port_addr = uint16_t(port_addr + bsize)) {
        if (i == 8) std::fputs(" -", stdout);
        std::putchar(' ');
        if (i < count) {
            uint32_t v = getio(port_addr, bsize);
            for (int k = 0; k < bsize; ++k) line[i + uint32_t(k)] = uint8_t(v >> (8 * k));
            print_Nhex(uint16_t(2 * bsize), v);
        } else {
            for (int k = 0; k < 2 * bsize; ++k) std::putchar(' ');
        }
    }
    std::fputs("  ", stdout);
    for (uint32_t i = 0; i < IO_LINE_BYTES; ++i) {
        if (i < count)
            putasc(char(line[i]));
        else
            std::putchar(' ');
    }
    std::putchar('\n');
}

static void do_display_io(int16_t bsize) {
    last_io_size = bsize;
    uint32_t count = 0;
    if (getrange(&display_port, &count) != 2) count = uint32_t(bsize);
    more(0);
    for (;;) {
        display_io(uint16_t(display_port), count, bsize);
        if (count <= IO_LINE_BYTES) {
            display_port += count;
            break;
        }
        if (!more(1)) break;  // the next display shows this line again
        count -= IO_LINE_BYTES;
        display_port += IO_LINE_BYTES;
    }
    std::fflush(stdout);
}

static void in_port() { do_display_io(last_io_size); }
static void in_bytes() { do_display_io(1); }
static void in_words() { do_display_io(2); }
static void in_doubles() { do_display_io(4); }

// Reads the port and the value; nothing is written unless both are there.
static bool out_args(const char* name, uint16_t* port, uint32_t* value) {
    uint32_t p = 0;
    if (!getexpr(&p) || !getexpr(value)) {
        parmerr(name);
        return false;
    }
    *port = uint16_t(p);
    return true;
}

static void out_byte() {
    uint16_t port;
    uint32_t value;
    if (out_args("out_byte", &port, &value)) outp(port, uint8_t(value));
}

static void out_word() {
    uint16_t port;
    uint32_t value;
    if (out_args("out_word", &port, &value)) outpw(port, uint16_t(value));
}

static void out_double() {
    uint16_t port;
    uint32_t value;
    if (out_args("out_double", &port, &value)) outpl(port, value);
}

const cmd_struct portio_cmds[] = {
    cmd_row("i", in_port,
            "[range]\nRead and display port(s). Adopts port size (8, 16 or 32 bit)\n"
            "from previous input command."),
    cmd_row("ib", in_bytes, "[range]\nRead and display from 8 bit port(s)."),
    cmd_row("iw", in_words, "[range]\nRead and display from 16 bit port(s)."),
    cmd_row("il", in_doubles, "[range]\nRead and display from 32 bit port(s)."),
    cmd_row("id", in_doubles, ALIAS_MARK),
    cmd_row("ob", out_byte, "expr(port) expr(value)\nOutput expression byte to port."),
    cmd_row("ow", out_word, "expr(port) expr(value)\nOutput expr word to port."),
    cmd_row("ol", out_double, "expr(port) expr(value)\nOutput expr double word to port."),
    cmd_row("od", out_double, ALIAS_MARK),
    cmd_end(),
};
