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

// What a cycle's line after its time shares with other cycles': space,
// direction, width and the address but for its low byte (a configuration
// cycle's whole address).  ~0: no cycle's.
uint64_t shape_of(const Cycle& c, uint32_t config) {
    const uint64_t where = config != 0 ? config : c.addr >> 8;
    const unsigned kind = config != 0 ? 2 : c.space == Space::Mem ? 0 : 1;
    return where << 16 | unsigned(c.width) << 8 | unsigned(c.write) << 2 | kind;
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

// The time's digits.  One cycle is 30 ns: a cycle right after the last one
// moves the tens digit on by 3 instead of making them again.
inline char* CycleLog::time_text(char* p, uint64_t ns) {
    static_assert(CYCLE_NS == 30, "a cycle moves the tens digit on by 3");
    if (__builtin_expect(ns == ns_ + CYCLE_NS && ns_len_ >= 2, true)) {
        char& tens = ns_text_[ns_len_ - 2];
        if (tens <= '6')
            tens = char(tens + 3);
        else
            carry_tens();
    } else {
        restart_time(ns);
    }
    ns_ = ns;
    std::memcpy(p, ns_text_, sizeof ns_text_);  // a fixed size: past the digits is room
    return p + ns_len_;
}

[[gnu::noinline]] void CycleLog::carry_tens() { ns_len_ = add_to_digit(ns_text_, ns_len_, ns_len_ - 2, 3); }

[[gnu::noinline]] void CycleLog::restart_time(uint64_t ns) { ns_len_ = int(put_dec(ns_text_, ns) - ns_text_); }

// The width's digits (1, 2 or 4 bytes) of the value masked to its width.
inline void CycleLog::put_value_digits(char* p, uint32_t value, int width) {
    if (width == 1) {
        put_hex_pair(p, value);
    } else if (width == 2) {
        put_hex_pair(put_hex_pair(p, value >> 8), value);
    } else {
        put_hex_pair(put_hex_pair(put_hex_pair(put_hex_pair(p, value >> 24), value >> 16), value >> 8), value);
    }
}

// "TIME SPACE DIR BITS ADDRESS VALUE": one line per cycle is most of what a
// recorded run does.  Cycles come in runs through one stretch of addresses,
// or take turns between two kinds (an address port and a data port), so
// the text after the time is kept for the last two shapes of cycle, and a
// cycle of either shape only has its address's low byte and its value put
// in: the line is then two copies of text made beforehand.
void CycleLog::cycle(uint64_t ns, const Cycle& c, uint32_t config) {
    const uint64_t shape = shape_of(c, config);
    Fields* f = fields_[0].shape == shape ? &fields_[0] : fields_[1].shape == shape ? &fields_[1] : nullptr;
    if (__builtin_expect(f == nullptr, false)) {
        new_shape(ns, c, config, shape);
        return;
    }
    // ... ADDRESS VALUE\n: the value's digits end before the line end, the
    // address's low byte's before the blank in front of them.
    char* value = f->text + f->len - 1 - 2 * c.width;
    put_value_digits(value, c.value, c.width);
    if (config == 0) put_hex_pair(value - 3, c.addr);
    char* p = time_text(out_.room(LINE_ROOM), ns);
    std::memcpy(p, f->text, sizeof f->text);  // a fixed size: past the line is room
    out_.commit(p + f->len);
}

// A cycle of neither shape kept: its text after the time is made field by
// field and takes the place of the older shape's.
[[gnu::noinline]] void CycleLog::new_shape(uint64_t ns, const Cycle& c, uint32_t config, uint64_t shape) {
    char* p = time_text(out_.room(LINE_ROOM + 4 * size_t(c.width)), ns);
    if (c.width != 1 && c.width != 2 && c.width != 4) {  // no machine's bus makes one: kept for none
        out_.commit(fields_text(p, c, config));
        return;
    }
    Fields& f = fields_[next_fields_];
    next_fields_ ^= 1;
    f.shape = shape;
    f.len = uint8_t(fields_text(f.text, c, config) - f.text);
    std::memcpy(p, f.text, sizeof f.text);
    out_.commit(p + f.len);
}

}  // namespace sim
