// The port commands: i, ib, iw, il (display) and ob, ow, ol (output), each
// port element one port cycle of its width.
#include <cstdio>

#include "expr/expr.h"
#include "hw/hw.h"
#include "mem/mem.h"
#include "mem/memcmds.h"
#include "shell/cmd_table.h"
#include "shell/scan.h"

static int16_t last_io_size = 1;    // width of the last display; i adopts it
static uint32_t display_port = 0;   // where a display without a port begins

static uint32_t getio(uint16_t port_addr, int16_t bsize) {
    switch (bsize) {
    case 1: return inp(port_addr) & 0xFFu;
    case 2: return inpw(port_addr);
    case 4: return inpl(port_addr);
    }
    illegal_width(bsize);
    return 0;
}

// The values are kept, little-endian, in a line buffer (the context) so the
// character column shows what was read: each port is read once.
static uint32_t io_element(void* ctx, uint32_t line, uint32_t i, int16_t bsize) {
    auto* bytes = static_cast<uint8_t*>(ctx);
    uint32_t v = getio(uint16_t(line + i), bsize);
    for (int k = 0; k < bsize; ++k) bytes[i + uint32_t(k)] = uint8_t(v >> (8 * k));
    return v;
}
static uint8_t io_byte(void* ctx, uint32_t, uint32_t i) { return static_cast<uint8_t*>(ctx)[i]; }

static const dump_source port_dump = {4, false, io_element, io_byte};

static void do_display_io(int16_t bsize) {
    last_io_size = bsize;
    uint32_t count = 0;
    if (getrange(&display_port, &count) != 2) count = uint32_t(bsize);
    uint8_t line[16] = {};
    paged_dump(port_dump, line, &display_port, count, bsize);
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
    // KEPT: only the low 16 bits name the port (ow 10080 1234 writes port
    // 0x0080), as ports have always been numbered.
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
