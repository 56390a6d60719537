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

// Which of the kept texts a shape's is: a few shapes take turns (the
// address port, a data port and a board's register in an EEPROM access),
// so the texts are a small table indexed by a hash of the shape.
inline size_t CycleLog::slot_of(uint64_t shape) {
    return size_t((shape * 0x9E3779B97F4A7C15ull) >> (64 - FIELDS_BITS));  // the product's top bits
}

// The kept text after the time, copied, with the cycle's value and the
// low byte of its address put in.
inline char* CycleLog::put_fields(char* p, const Fields& f, const Cycle& c, uint32_t config) {
    std::memcpy(p, f.text, sizeof f.text);  // a fixed size: past the line is room
    // ... ADDRESS VALUE\n: the value's digits end before the line end, the
    // address's low byte's before the blank in front of them.
    char* value = p + f.len - 1 - 2 * c.width;
    put_value_digits(value, c.value, c.width);
    if (config == 0) put_hex_pair(value - 3, c.addr);
    return p + f.len;
}

// "TIME SPACE DIR BITS ADDRESS VALUE": one line per cycle is most of what a
// recorded run does.  Cycles come in runs through one stretch of addresses,
// or take turns among a few kinds, so the text after the time is kept for
// recent shapes of cycle.  The common line, a kept shape one cycle after
// the last line, is two copies of text made beforehand with a few digits
// put in: the time's tens and hundreds (its last digit is 0) and the
// value's and address's.  Anything else is left to any_cycle.
void CycleLog::cycle(uint64_t ns, const Cycle& c, uint32_t config) {
    static_assert(CYCLE_NS == 30, "a cycle moves the time's tens and hundreds on by 3");
    const uint64_t shape = shape_of(c, config);
    const Fields& f = fields_[slot_of(shape)];
    const uint32_t tens = tens_ + 3;
    if (__builtin_expect(f.shape != shape || ns != ns_ + CYCLE_NS || tens >= 100 || !out_.fits(LINE_ROOM), false)) {
        any_cycle(ns, c, config, shape);
        return;
    }
    ns_ = ns;
    tens_ = tens;
    // The digits are copied before the two are put in (into both): a copy
    // right behind a store into the bytes it reads waits for that store.
    char* p = out_.end();
    std::memcpy(p, ns_text_, sizeof ns_text_);  // a fixed size: past the digits is room
    const char* pair = DEC_PAIRS + 2 * tens;
    std::memcpy(p + ns_len_ - 3, pair, 2);
    std::memcpy(ns_text_ + ns_len_ - 3, pair, 2);
    out_.commit(put_fields(p + ns_len_, f, c, config));
}

// Any cycle: the time's digits made anew, and the text after it made too
// when its shape is not kept; it then takes the place of the text in its
// shape's slot.
[[gnu::noinline]] void CycleLog::any_cycle(uint64_t ns, const Cycle& c, uint32_t config, uint64_t shape) {
    ns_ = ns;
    ns_len_ = int(put_dec(ns_text_, ns) - ns_text_);
    // Tens and hundreds as a number for the next cycle's; none (100) while
    // the time has no hundreds digit.
    tens_ = ns_len_ >= 3 ? uint32_t(ns / 10 % 100) : 100;
    char* p = out_.room(LINE_ROOM + 4 * size_t(c.width));
    std::memcpy(p, ns_text_, sizeof ns_text_);
    p += ns_len_;
    if (c.width != 1 && c.width != 2 && c.width != 4) {  // no machine's bus makes one: kept for none
        out_.commit(fields_text(p, c, config));
        return;
    }
    Fields& f = fields_[slot_of(shape)];
    if (f.shape != shape) {
        f.shape = shape;
        f.len = uint8_t(fields_text(f.text, c, config) - f.text);
    }
    out_.commit(put_fields(p, f, c, config));
}

}  // namespace sim
