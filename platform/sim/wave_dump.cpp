// The waveform dump: an IEEE 1364 value change dump of the EEPROM pins and
// the bus cycles.
#include <algorithm>
#include <cstring>

#include "platform/sim/recording.h"

namespace sim {

namespace {

// Must agree with the "$timescale 10 ns" text in the header. At this unit a 30 ns bus cycle spans
// 3 time stamps, which leaves room for a change 10 ns into it.
constexpr uint64_t UNIT_NS = 10;
constexpr int CHIP_PINS = 4;
constexpr const char* PIN_NAMES[CHIP_PINS] = {"cs", "sk", "di", "do"};
// Runs parallel to PIN_NAMES: the index p picks the name, the bit and the identifier, so both
// arrays keep one order.
constexpr int PIN_BITS[CHIP_PINS] = {Watcher::PIN_CS, Watcher::PIN_SK, Watcher::PIN_DI,
                                     Watcher::PIN_DO};
constexpr const char* BUS_NAMES[] = {"strobe", "write", "space", "bytes", "addr", "data"};
// Indexed by BusVar, like BUS_NAMES. "bytes" takes 3 bits because its largest value, 4, is binary
// 100.
constexpr int BUS_WIDTHS[] = {1, 1, 2, 3, 32, 32};

// The short identifier of variable n: printable characters from '!' on.
std::string code(int n) {
    // Base 94 with the lowest digit first: 0 gives "!", 93 gives "~", and 94 gives "!" followed by
    // a double quote.
    std::string s;
    do {
        s += char('!' + n % 94);
        n /= 94;
    } while (n > 0);
    return s;
}
// Chip c's pin p and bus variable v, numbered after every chip pin.
std::string pin_code(size_t c, int p) { return code(int(c) * CHIP_PINS + p); }

std::string site_name(int site) {
    char b[16];
    // Site 0x0123 is bus 1, devfn 0x23, so it gives "01_04_3".
    std::snprintf(b, sizeof b, "%02x_%02x_%x", (site >> 8) & 0xFF, (site >> 3) & 0x1F, site & 7);
    return b;
}

// The eight binary digits of each byte, and room to read 8 bytes from
// inside the last one.
struct ByteBits {
    char text[256][8];
    char room[8];
    constexpr ByteBits() : text(), room() {
        for (int v = 0; v < 256; ++v)
            for (int b = 0; b < 8; ++b) text[v][b] = (v >> (7 - b)) & 1 ? '1' : '0';
    }
};
constexpr ByteBits BYTE_BITS;

// A value change: "0!" for a wire, "b101 !" for a vector (no leading
// zeros).  Made of copies of fixed size, which may write past the end they
// return: the room asked for leaves space for that.
constexpr size_t VALUE_ROOM = 96;
// A time stamp: '#', at most 20 digits and the line end, copied as 32.
constexpr size_t TIME_ROOM = 32;
// Two time stamps and the strobe's fall between them (copied as 8), before
// the changes that wait.
constexpr size_t LATER_ROOM = 2 * TIME_ROOM + 8;
char* value_text(char* p, uint32_t v, int width, const WaveDump::Code& id) {
    if (width == 1) {
        *p++ = v ? '1' : '0';
    } else {
        // The digits from the highest bit set (bit 0 for 0): those of its
        // byte from that bit on, then each lower byte's eight.
        if (width < 32) v &= (1u << width) - 1;
        const int first = v == 0 ? 31 : __builtin_clz(v);
        *p++ = 'b';
        int byte = first / 8;
        std::memcpy(p, &BYTE_BITS.text[(v >> (24 - 8 * byte)) & 0xFF][first % 8], 8);
        p += 8 - first % 8;
        for (++byte; byte < 4; ++byte, p += 8) std::memcpy(p, BYTE_BITS.text[(v >> (24 - 8 * byte)) & 0xFF], 8);
        *p++ = ' ';
    }
    std::memcpy(p, id.text, sizeof id.text);
    p += id.len;
    *p++ = '\n';
    return p;
}

}  // namespace

// The digits of a time stamp that the last digit alone does not reach: a
// carry, or a step of more than 9.
[[gnu::noinline]] void WaveDump::count_time_to(uint64_t units) {
    char* digits = stamp_ + 1;
    if (units >= time_ && units - time_ <= 9)
        time_len_ = add_to_digit(digits, time_len_, time_len_ - 1, int(units - time_));
    else
        time_len_ = int(put_dec(digits, units) - digits);
    digits[time_len_] = '\n';
    time_ = units;
}

// "#UNITS", a time stamp.  Time stamps rise by a few units at a time, so the
// digits of the last one are kept and counted on in place.
//
// The line is copied before the digit is put in (into both): a copy right
// behind a store into the bytes it reads waits for that store.
inline char* WaveDump::time_text(char* p, uint64_t units) {
    const char last = stamp_[time_len_];
    const uint64_t step = units - time_;  // past any digit's reach when time goes back
    if (step <= uint64_t('9' - last)) {  // the last digit alone moves
        std::memcpy(p, stamp_, sizeof stamp_);  // a fixed size: the room holds it
        p[time_len_] = stamp_[time_len_] = char(last + step);
        time_ = units;
    } else {
        count_time_to(units);
        std::memcpy(p, stamp_, sizeof stamp_);
    }
    return p + time_len_ + 2;
}

WaveDump::WaveDump(std::FILE* f, std::vector<Chip> chips, bool bus)
    : out_(f), chips_(std::move(chips)), bus_(bus) {
    for (size_t n = 0; n < chips_.size() * CHIP_PINS + BUS_VARS; ++n) {
        const std::string c = code(int(n));
        Code k{};
        std::memcpy(k.text, c.data(), c.size());  // at most 5 characters: 94^5 > 2^31
        k.len = uint8_t(c.size());
        codes_.push_back(k);
    }
    for (int v = 0; v < BUS_VARS; ++v) bus_codes_[v] = codes_[chips_.size() * CHIP_PINS + size_t(v)];
    for (int v = WRITE; v <= BYTES; ++v)
        for (uint32_t value = 0; value < SMALL_VALUES; ++value) {
            SmallText& t = small_texts_[v - WRITE][value];
            t.len = uint8_t(value_text(t.text, value, BUS_WIDTHS[v], bus_codes_[v]) - t.text);
        }
    for (int v = ADDR; v <= DATA; ++v) {
        WideEnd& end = wide_ends_[v - ADDR];
        end.text[0] = ' ';
        std::memcpy(end.text + 1, bus_codes_[v].text, bus_codes_[v].len);
        end.text[1 + bus_codes_[v].len] = '\n';
        end.len = uint8_t(2 + bus_codes_[v].len);
    }
    strobe_falls_len_ = uint8_t(value_text(strobe_falls_, 0, 1, bus_codes_[STROBE]) - strobe_falls_);
    strobe_rises_len_ = uint8_t(value_text(strobe_rises_, 1, 1, bus_codes_[STROBE]) - strobe_rises_);
    char text[200];
    out_.put("$version kavrin simulated PC $end\n"
               "$comment One bus cycle lasts 30 ns (33.33 MHz PCI); cycle n of the run begins "
               "at 30 * n ns. $end\n"
               "$timescale 10 ns $end\n");
    for (size_t c = 0; c < chips_.size(); ++c) {
        const std::string site = site_name(chips_[c].site);
        std::snprintf(text, sizeof text, "$scope module eeprom_%s $end\n", site.c_str());
        out_.put(text);
        for (int p = 0; p < CHIP_PINS; ++p) {
            std::snprintf(text, sizeof text, "$var wire 1 %s %s_%s $end\n", pin_code(c, p).c_str(),
                          PIN_NAMES[p], site.c_str());
            out_.put(text);
        }
        out_.put("$upscope $end\n");
    }
    const int first_bus = int(chips_.size()) * CHIP_PINS;
    if (bus_) {
        out_.put("$scope module bus $end\n");
        for (int v = 0; v < BUS_VARS; ++v) {
            std::snprintf(text, sizeof text, "$var wire %d %s %s", BUS_WIDTHS[v],
                          code(first_bus + v).c_str(), BUS_NAMES[v]);
            out_.put(text);
            if (BUS_WIDTHS[v] > 1) {
                std::snprintf(text, sizeof text, " [%d:0]", BUS_WIDTHS[v] - 1);
                out_.put(text);
            }
            out_.put(" $end\n");
        }
        out_.put("$upscope $end\n");
    }
    out_.put("$enddefinitions $end\n#0\n$dumpvars\n");
    for (size_t c = 0; c < chips_.size(); ++c)
        for (int p = 0; p < CHIP_PINS; ++p)
            put_value(int(c) * CHIP_PINS + p, chips_[c].pins & PIN_BITS[p], 1);
    if (bus_)
        for (int v = 0; v < BUS_VARS; ++v) put_value(first_bus + v, 0, BUS_WIDTHS[v]);
    out_.put("$end\n");
}

void WaveDump::put_value(int n, uint32_t v, int width) {
    out_.commit(value_text(out_.room(VALUE_ROOM), v, width, codes_[size_t(n)]));
}

// The changes that wait, in the order they came: the strobe's fall (one
// every cycle, so kept apart from the string) stands at strobe_falls_at_
// among the others.
template <typename Put>
void WaveDump::each_later_piece(Put put) const {
    const size_t at = strobe_falls_at_ == NO_STROBE_FALL ? later_changes_.size() : strobe_falls_at_;
    if (at > 0) put(later_changes_.data(), at);
    if (strobe_falls_at_ != NO_STROBE_FALL) put(strobe_falls_, size_t(strobe_falls_len_));
    if (at < later_changes_.size()) put(later_changes_.data() + at, later_changes_.size() - at);
}

void WaveDump::forget_later() {
    later_ = 0;
    later_changes_.clear();  // keeps its storage: no allocation per cycle
    strobe_falls_at_ = NO_STROBE_FALL;
}

// Needs room for two time stamps and the changes that wait.
inline char* WaveDump::at_text(char* p, uint64_t units) {
    if (later_ != 0 && later_ <= units) {
        if (later_ != written_) p = time_text(p, later_);
        written_ = later_;
        if (strobe_falls_at_ == 0 && later_changes_.empty()) {  // the strobe's fall alone, as in most cycles
            std::memcpy(p, strobe_falls_, 8);  // a fixed size: the room holds it
            p += strobe_falls_len_;
        } else {
            each_later_piece([&](const char* s, size_t n) { p = put_text(p, s, n); });
        }
        forget_later();
    }
    if (units != written_) p = time_text(p, units);
    written_ = units;
    return p;
}

// Most cycles follow the last one straight on with only its strobe's fall
// waiting: their record starts "#T+1", the fall, "#T+3" (T the time stamp
// written last), and when the digit in front of the last takes any carry
// without one of its own, both stamps are the last one's line with those
// two digits moved.  (With a single digit, '#' stands in front of it: the
// last digit then must not carry.)
inline bool WaveDump::follows_straight_on(uint64_t units) const {
    static_assert(CYCLE_NS == 3 * UNIT_NS, "a cycle is 3 units");
    return units == written_ + 3 && later_ == written_ + 1 && time_ == written_ && strobe_falls_at_ == 0 &&
           later_changes_.empty() && (stamp_[time_len_] <= '6' || (time_len_ >= 2 && stamp_[time_len_ - 1] <= '8'));
}

inline char* WaveDump::straight_on_text(char* p) {
    const int k = time_len_;
    const char last = stamp_[k], front = stamp_[k - 1];
    const int carry1 = last == '9', carry3 = last >= '7';
    std::memcpy(p, stamp_, sizeof stamp_);  // fixed sizes: the room holds them
    p[k - 1] = char(front + carry1);
    p[k] = char(last + 1 - 10 * carry1);
    p += k + 2;
    std::memcpy(p, strobe_falls_, 8);
    p += strobe_falls_len_;
    std::memcpy(p, stamp_, sizeof stamp_);
    p[k - 1] = stamp_[k - 1] = char(front + carry3);
    p[k] = stamp_[k] = char(last + 3 - 10 * carry3);
    time_ = written_ = written_ + 3;
    later_ = 0;
    strobe_falls_at_ = NO_STROBE_FALL;
    return p + k + 2;
}

void WaveDump::at(uint64_t units) {
    if (later_changes_.size() > RecordBuffer::SIZE / 2) {  // more than any machine makes
        if (later_ != 0 && later_ <= units) {
            if (later_ != written_) out_.commit(time_text(out_.room(TIME_ROOM), later_));
            written_ = later_;
            each_later_piece([&](const char* s, size_t n) { out_.put(s, n); });
            forget_later();
        }
    }
    out_.commit(at_text(out_.room(LATER_ROOM + later_changes_.size()), units));
}

void WaveDump::later(int n, uint32_t v, int width) {
    later_ = written_ + 1;
    char text[VALUE_ROOM];
    later_changes_.append(text, size_t(value_text(text, v, width, codes_[size_t(n)]) - text));
}

// A change of the wire write or of a vector of 3 bits at most: every
// value's line is made beforehand.
inline char* WaveDump::small_text(char* p, BusVar v, uint32_t value) {
    if (bus_values_[v] == value) return p;
    bus_values_[v] = value;
    const SmallText& t = small_texts_[v - WRITE][value & (SMALL_VALUES - 1)];
    std::memcpy(p, t.text, sizeof t.text);  // a fixed size: past the line is room
    return p + t.len;
}

// A change of addr or data.  Cycles follow each other through one stretch
// of addresses, or take turns among a few (the configuration address port,
// a data port and a board's register), so each keeps the start of its
// lines, "b" and the digits above the low byte, for recent values of those
// bits in a small table indexed by a hash of them; the low byte's eight
// digits come from the byte table.  The slot of the last value is tried
// before the hash: a run through one stretch shares its start.
inline char* WaveDump::wide_text(char* p, BusVar v, uint32_t value) {
    if (bus_values_[v] == value) return p;
    bus_values_[v] = value;
    const uint32_t high = value >> 8;
    HighText* h = last_high_[v - ADDR];
    if (h->high != high) {
        h = &high_texts_[v - ADDR][(high * 0x9E3779B9u) >> (32 - HIGH_TEXT_BITS)];  // the product's top bits
        last_high_[v - ADDR] = h;
    }
    if (high == 0 || h->high != high) return new_wide_text(p, v, *h, value);
    std::memcpy(p, h->text, sizeof h->text);  // fixed sizes: past the line is room
    p += h->len;
    std::memcpy(p, BYTE_BITS.text[value & 0xFF], 8);
    p += 8;
    const WideEnd& end = wide_ends_[v - ADDR];
    std::memcpy(p, end.text, sizeof end.text);
    return p + end.len;
}

// Made straight into the record; the start of a value above 255 is then
// kept in place of the slot's.
[[gnu::noinline]] char* WaveDump::new_wide_text(char* p, BusVar v, HighText& h, uint32_t value) {
    char* end = value_text(p, value, 32, bus_codes_[v]);
    if (value >> 8 != 0) {
        h.high = value >> 8;
        h.len = uint8_t(1 + (32 - __builtin_clz(value)) - 8);
        std::memcpy(h.text, p, sizeof h.text);
    }
    return end;
}

// One record in the buffer for the whole cycle: the time stamps and every
// change.
void WaveDump::cycle(uint64_t ns, const Cycle& c, uint32_t config) {
    if (!bus_) return;
    const uint64_t units = ns / UNIT_NS;
    if (later_changes_.size() > RecordBuffer::SIZE / 2) at(units);
    char* p = out_.room(LATER_ROOM + later_changes_.size() + BUS_VARS * VALUE_ROOM);
    p = follows_straight_on(units) ? straight_on_text(p) : at_text(p, units);
    // The strobe is low between cycles: it rises at each one's start.
    std::memcpy(p, strobe_rises_, 8);  // a fixed size: the room holds it
    p += strobe_rises_len_;
    const uint32_t write = c.write ? 1 : 0, space = config ? 2 : c.space == Space::Io ? 1 : 0, bytes = c.width;
    const uint32_t small = write | space << 8 | bytes << 16;
    if (small != small_values_) {
        small_values_ = small;
        p = small_text(p, WRITE, write);
        p = small_text(p, SPACE, space);
        p = small_text(p, BYTES, bytes);
    }
    p = wide_text(p, ADDR, config ? config : c.addr);
    p = wide_text(p, DATA, c.value & width_mask(c.width));
    out_.commit(p);
    // The strobe falls 10 ns into the cycle.
    later_ = written_ + 1;
    if (strobe_falls_at_ == NO_STROBE_FALL)
        strobe_falls_at_ = later_changes_.size();
    else  // a second cycle at the same time: its fall comes after the first's
        later_changes_.append(strobe_falls_, strobe_falls_len_);
}

void WaveDump::pins(uint64_t ns, const PciFunction* f, int pins) {
    for (size_t c = 0; c < chips_.size(); ++c) {
        if (chips_[c].f != f) continue;
        const int changed = chips_[c].pins ^ pins;
        chips_[c].pins = pins;
        if (changed == 0) return;
        at(ns / UNIT_NS);
        // A fall of chip select with the clock or data changing in the same
        // write comes 10 ns after them, with the data output's release.
        const bool cs_falls = (changed & Watcher::PIN_CS) && !(pins & Watcher::PIN_CS);
        const int delayed = cs_falls && (changed & (Watcher::PIN_SK | Watcher::PIN_DI))
                                ? Watcher::PIN_CS | Watcher::PIN_DO
                                : 0;
        for (int p = 0; p < CHIP_PINS; ++p) {
            if (!(changed & PIN_BITS[p])) continue;
            const int n = int(c) * CHIP_PINS + p;
            if (delayed & PIN_BITS[p])
                later(n, pins & PIN_BITS[p], 1);
            else
                put_value(n, pins & PIN_BITS[p], 1);
        }
        return;
    }
}

void WaveDump::finish_pending(uint64_t ns) {
    // Writes waiting changes even when their stamp lies beyond ns; the maximum below then keeps
    // time from running backwards. Calling this again with the same ns writes nothing more.
    if (later_ != 0) at(later_);
    at(std::max(ns / UNIT_NS, written_));
}

}  // namespace sim
