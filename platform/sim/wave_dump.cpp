// The waveform dump: an IEEE 1364 value change dump of the EEPROM pins and
// the bus cycles.
#include <algorithm>
#include <cinttypes>

#include "platform/sim/recording.h"

namespace sim {

namespace {

constexpr uint64_t UNIT_NS = 10;
constexpr int CHIP_PINS = 4;
constexpr const char* PIN_NAMES[CHIP_PINS] = {"cs", "sk", "di", "do"};
constexpr int PIN_BITS[CHIP_PINS] = {Watcher::PIN_CS, Watcher::PIN_SK, Watcher::PIN_DI,
                                     Watcher::PIN_DO};
constexpr const char* BUS_NAMES[] = {"strobe", "write", "space", "bytes", "addr", "data"};
constexpr int BUS_WIDTHS[] = {1, 1, 2, 3, 32, 32};

// The short identifier of variable n: printable characters from '!' on.
std::string code(int n) {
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
    std::snprintf(b, sizeof b, "%02x_%02x_%x", (site >> 8) & 0xFF, (site >> 3) & 0x1F, site & 7);
    return b;
}

// A value change: "0!" for a wire, "b101 !" for a vector (no leading
// zeros).  At most 32 bits, a blank, the code and the line end.
constexpr size_t VALUE_ROOM = 36;
char* value_text(char* p, uint32_t v, int width, const std::string& id) {
    if (width == 1) {
        *p++ = v ? '1' : '0';
    } else {
        *p++ = 'b';
        int b = width - 1;
        while (b > 0 && ((v >> b) & 1) == 0) --b;
        for (; b >= 0; --b) *p++ = ((v >> b) & 1) ? '1' : '0';
        *p++ = ' ';
    }
    p = put_text(p, id.data(), id.size());
    *p++ = '\n';
    return p;
}

// "#UNITS", a time stamp.
void put_time(RecordBuffer& out, uint64_t units) {
    char* p = out.room(24);
    *p++ = '#';
    p = put_dec(p, units);
    *p++ = '\n';
    out.commit(p);
}

}  // namespace

WaveDump::WaveDump(std::FILE* f, std::vector<Chip> chips, bool bus)
    : out_(f), chips_(std::move(chips)), bus_(bus) {
    for (size_t n = 0; n < chips_.size() * CHIP_PINS + BUS_VARS; ++n) codes_.push_back(code(int(n)));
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
    out_.commit(value_text(out_.room(VALUE_ROOM + codes_[size_t(n)].size()), v, width, codes_[size_t(n)]));
}

void WaveDump::at(uint64_t units) {
    if (later_ != 0 && later_ <= units) {
        if (later_ != written_) put_time(out_, later_);
        written_ = later_;
        out_.put(later_changes_.data(), later_changes_.size());
        later_ = 0;
        later_changes_.clear();  // keeps its storage: no allocation per cycle
    }
    if (units != written_) put_time(out_, units);
    written_ = units;
}

void WaveDump::later(int n, uint32_t v, int width) {
    later_ = written_ + 1;
    const std::string& id = codes_[size_t(n)];
    // Formatted in place; the string keeps its storage from cycle to cycle.
    const size_t at = later_changes_.size();
    later_changes_.resize(at + VALUE_ROOM + id.size());
    char* end = value_text(&later_changes_[at], v, width, id);
    later_changes_.resize(size_t(end - later_changes_.data()));
}

void WaveDump::set_bus(BusVar v, uint32_t value) {
    if (bus_values_[v] == value) return;
    bus_values_[v] = value;
    put_value(int(chips_.size()) * CHIP_PINS + v, value, BUS_WIDTHS[v]);
}

void WaveDump::cycle(uint64_t ns, const Cycle& c, uint32_t config) {
    if (!bus_) return;
    at(ns / UNIT_NS);
    set_bus(STROBE, 1);
    set_bus(WRITE, c.write ? 1 : 0);
    set_bus(SPACE, config ? 2 : c.space == Space::Io ? 1 : 0);
    set_bus(BYTES, c.width);
    set_bus(ADDR, config ? config : c.addr);
    set_bus(DATA, c.value & width_mask(c.width));
    // The strobe falls 10 ns into the cycle.
    bus_values_[STROBE] = 0;
    later(int(chips_.size()) * CHIP_PINS + STROBE, 0, 1);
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
    if (later_ != 0) at(later_);
    at(std::max(ns / UNIT_NS, written_));
}

}  // namespace sim
