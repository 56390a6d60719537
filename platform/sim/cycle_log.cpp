// The cycle log's text: one line per bus cycle, the command lines as comments.

#include <cstring>

#include "platform/sim/recording.h"

namespace sim {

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

// "TIME SPACE DIR BITS ADDRESS VALUE", formatted by hand: one line per
// cycle is most of what a recorded run does.
void CycleLog::cycle(uint64_t ns, const Cycle& c, uint32_t config) {
    const char dir = c.write ? 'w' : 'r';
    const unsigned bits = 8u * c.width;
    const int digits = 2 * c.width;
    const unsigned value = c.value & width_mask(c.width);
    // One cycle is 30 ns: the time's digits are those of the last cycle with
    // the tens digit moved on, unless that carries.
    const int tens = ns_len_ - 2;
    if (ns == ns_ + 30 && tens >= 0 && ns_text_[tens] <= '6') {
        ns_text_[tens] = char(ns_text_[tens] + 3);
    } else {
        ns_len_ = int(put_dec(ns_text_, ns) - ns_text_);
    }
    ns_ = ns;
    char* p = out_.room(96);
    std::memcpy(p, ns_text_, sizeof ns_text_);  // a fixed size: past the digits is room
    p += ns_len_;
    if (config != 0) {
        p = put_text(p, " cfg ", 5);
    } else if (c.space == Space::Mem) {
        p = put_text(p, " mem ", 5);
    } else {
        p = put_text(p, " io ", 4);
    }
    *p++ = dir;
    *p++ = ' ';
    p = put_dec(p, bits);
    *p++ = ' ';
    if (config != 0) {
        p = put_hex(p, (config >> 16) & 0xFF, 2);
        *p++ = ':';
        p = put_hex(p, (config >> 11) & 0x1F, 2);
        *p++ = '.';
        p = put_hex(p, (config >> 8) & 7, 1);
        *p++ = ':';
        p = put_hex(p, config & 0xFF, 2);
    } else {
        p = put_hex(p, uint32_t(c.addr), c.space == Space::Mem ? 8 : 4);
    }
    *p++ = ' ';
    p = put_hex(p, value, digits);
    *p++ = '\n';
    out_.commit(p);
}

}  // namespace sim
