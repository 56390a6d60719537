// The cycle log's text: one line per bus cycle, the command lines as comments.

#include <cstring>

#include "platform/sim/recording.h"

namespace sim {

namespace {

// "BB:DD.F:RR" of a configuration cycle's mechanism #1 address.
char* config_address_text(char* p, uint32_t config) {
    p = put_hex(p, (config >> 16) & 0xFF, 2);
    *p++ = ':';
    p = put_hex(p, (config >> 11) & 0x1F, 2);
    *p++ = '.';
    p = put_hex(p, (config >> 8) & 7, 1);
    *p++ = ':';
    return put_hex(p, config & 0xFF, 2);
}

// " SPACE DIR BITS ADDRESS VALUE" and the line end: a cycle's line after
// its time, made field by field.
char* fields_text(char* p, const Cycle& c, uint32_t config) {
    if (config != 0) {
        p = put_text(p, " cfg ", 5);
    } else if (c.space == Space::Mem) {
        p = put_text(p, " mem ", 5);
    } else {
        p = put_text(p, " io ", 4);
    }
    *p++ = c.write ? 'w' : 'r';
    *p++ = ' ';
    p = put_dec(p, 8u * c.width);
    *p++ = ' ';
    if (config != 0)
        p = config_address_text(p, config);
    else
        p = put_hex(p, c.addr, c.space == Space::Mem ? 8 : 4);
    *p++ = ' ';
    p = put_hex(p, c.value & width_mask(c.width), 2 * c.width);
    *p++ = '\n';
    return p;
}


}  // namespace

CycleLog::CycleLog(std::FILE* f) : out_(f) {
    out_.put("## Bus cycles of the simulated PC: TIME SPACE DIR BITS ADDRESS VALUE\n"
               "## TIME in ns, one bus cycle = 30 ns (33.33 MHz PCI); SPACE mem, io or cfg;\n"
               "## DIR r or w; BITS 8, 16 or 32; ADDRESS and VALUE in hexadecimal, a cfg\n"
               "## ADDRESS as BUS:DEV.FN:REGISTER.  \"# TEXT\": the command line whose cycles\n"
               "## follow.\n");
}

// A line that holds a line end of its own (MON may) goes on as further
// comment lines, so that every line of the log is a comment or a cycle.
void CycleLog::line(const char* text) {
    out_.put("# ");
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '\n' || *p == '\r') out_.put("\n# ");
        else out_.put(p, 1);
    }
    out_.put("\n");
}

// Any cycle: the time's digits counted on from the last line's one cycle
// before (as when the tens and hundreds carry) or else made anew, and the
// text after it made too when its shape is not kept; it then takes the
// place of the text in its shape's slot.
[[gnu::noinline]] void CycleLog::any_cycle(const Cycle& c, uint32_t config, uint64_t ns, uint64_t shape) {
    if (ns == next_ns_ && ns_len_ >= 3) {
        ns_len_ = size_t(add_to_digit(ns_text_, int(ns_len_), int(ns_len_) - 2, 3));
        tens_ = (tens_ + 3) % 100;
    } else {
        ns_len_ = size_t(put_dec(ns_text_, ns) - ns_text_);
        tens_ = size_t(ns / 10 % 100);
    }
    // Tens and hundreds as a number for the next cycle's, counted on while
    // they do not carry and the time has a hundreds digit.
    next_ns_ = ns + CYCLE_NS;
    fast_ns_ = ns_len_ >= 3 && tens_ + 3 < 100 ? next_ns_ : NO_FAST_NS;
    char* p = out_.room(LINE_ROOM + 4 * size_t(c.width));
    std::memcpy(p, ns_text_, sizeof ns_text_);
    p += ns_len_;
    if (c.width != 1 && c.width != 2 && c.width != 4) {  // no machine's bus makes one: kept for none
        out_.commit(fields_text(p, c, config));
        return;
    }
    Fields& f = fields_[slot_of(shape)];
    last_ = &f;
    if (f.shape != shape) {
        f.shape = shape;
        f.len = uint8_t(fields_text(f.text, c, config) - f.text);
        f.value_at = uint8_t(f.len - 1 - 2 * c.width);
    }
    out_.commit(put_fields(p, f, c, config));
}

}  // namespace sim
