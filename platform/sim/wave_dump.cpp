// The waveform dump: an IEEE 1364 value change dump of the EEPROM pins and
// the bus cycles.
#include <algorithm>
#include <cinttypes>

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

std::string value_text(uint32_t v, int width, const std::string& id) {
    // A one-bit value stands directly against its identifier; a vector needs the "b" prefix and a
    // space. Any nonzero v counts as 1, so callers may pass a masked pin bit such as 8.
    if (width == 1) return (v ? "1" : "0") + id + "\n";
    std::string s = "b";
    // Leading zeros are dropped, but bit 0 is written even for zero: width 3 gives "b100" for 4
    // and "b0" for 0.
    for (int b = width - 1; b >= 0; --b)
        if (s.size() > 1 || ((v >> b) & 1) || b == 0) s += ((v >> b) & 1) ? '1' : '0';
    return s + " " + id + "\n";
}

void put_value(std::FILE* f, uint32_t v, int width, const std::string& id) {
    std::fputs(value_text(v, width, id).c_str(), f);
}

}  // namespace

WaveDump::WaveDump(std::FILE* f, std::vector<Chip> chips, bool bus)
    : f_(f), chips_(std::move(chips)), bus_(bus) {
    std::fputs("$version kavrin simulated PC $end\n"
               "$comment One bus cycle lasts 30 ns (33.33 MHz PCI); cycle n of the run begins "
               "at 30 * n ns. $end\n"
               "$timescale 10 ns $end\n",
               f_);
    for (size_t c = 0; c < chips_.size(); ++c) {
        const std::string site = site_name(chips_[c].site);
        std::fprintf(f_, "$scope module eeprom_%s $end\n", site.c_str());
        for (int p = 0; p < CHIP_PINS; ++p)
            std::fprintf(f_, "$var wire 1 %s %s_%s $end\n", pin_code(c, p).c_str(), PIN_NAMES[p],
                         site.c_str());
        std::fputs("$upscope $end\n", f_);
    }
    const int first_bus = int(chips_.size()) * CHIP_PINS;
    if (bus_) {
        std::fputs("$scope module bus $end\n", f_);
        for (int v = 0; v < BUS_VARS; ++v) {
            std::fprintf(f_, "$var wire %d %s %s", BUS_WIDTHS[v], code(first_bus + v).c_str(),
                         BUS_NAMES[v]);
            if (BUS_WIDTHS[v] > 1) std::fprintf(f_, " [%d:0]", BUS_WIDTHS[v] - 1);
            std::fputs(" $end\n", f_);
        }
        std::fputs("$upscope $end\n", f_);
    }
    // Time 0 is stamped here, matching written_ = 0, so a first cycle at time 0 adds no second
    // stamp. The values dumped below equal the stored pins and bus_values_, from which later calls
    // write only differences.
    std::fputs("$enddefinitions $end\n#0\n$dumpvars\n", f_);
    for (size_t c = 0; c < chips_.size(); ++c)
        for (int p = 0; p < CHIP_PINS; ++p)
            put_value(f_, chips_[c].pins & PIN_BITS[p], 1, pin_code(c, p));
    if (bus_)
        for (int v = 0; v < BUS_VARS; ++v) put_value(f_, 0, BUS_WIDTHS[v], code(first_bus + v));
    std::fputs("$end\n", f_);
}

// Moves the dump to a time, first writing waiting changes that are due by then. A strobe fall
// waiting for unit 4 comes out as "#4" and its change before "#6". Callers must not pass a time
// before written_, as stamps have to rise.
void WaveDump::at(uint64_t units) {
    if (later_ != 0 && later_ <= units) {
        if (later_ != written_) std::fprintf(f_, "#%" PRIu64 "\n", later_);
        written_ = later_;
        std::fputs(later_changes_.c_str(), f_);
        later_ = 0;
        later_changes_.clear();
    }
    if (units != written_) std::fprintf(f_, "#%" PRIu64 "\n", units);
    written_ = units;
}

void WaveDump::later(const std::string& change) {
    // Relies on the caller having just called at(), so that written_ is the present time. A strobe
    // fall and a chip select fall from one cycle thus share one stamp.
    later_ = written_ + 1;
    later_changes_ += change;
}

void WaveDump::set_bus(BusVar v, uint32_t value) {
    if (bus_values_[v] == value) return;
    bus_values_[v] = value;
    put_value(f_, value, BUS_WIDTHS[v], code(int(chips_.size()) * CHIP_PINS + v));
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
    // The stored strobe is already 0 while its text waits, so the next cycle's set_bus(STROBE, 1)
    // sees a change and writes the rise.
    later(value_text(0, 1, code(int(chips_.size()) * CHIP_PINS + STROBE)));
}

void WaveDump::pins(uint64_t ns, const PciFunction* f, int pins) {
    for (size_t c = 0; c < chips_.size(); ++c) {
        if (chips_[c].f != f) continue;
        const int changed = chips_[c].pins ^ pins;
        chips_[c].pins = pins;
        // Leaves before at(), so a report without a change adds no time stamp.
        if (changed == 0) return;
        at(ns / UNIT_NS);
        // A fall of chip select with the clock or data changing in the same
        // write comes 10 ns after them, with the data output's release.
        const bool cs_falls = (changed & Watcher::PIN_CS) && !(pins & Watcher::PIN_CS);
        // Going from 15 to 4 changes CS, SK and DO: SK falls now, CS and DO one unit later. If
        // chip select falls with neither SK nor DI changing, nothing is delayed.
        const int delayed = cs_falls && (changed & (Watcher::PIN_SK | Watcher::PIN_DI))
                                ? Watcher::PIN_CS | Watcher::PIN_DO
                                : 0;
        for (int p = 0; p < CHIP_PINS; ++p) {
            if (!(changed & PIN_BITS[p])) continue;
            const std::string v = value_text(pins & PIN_BITS[p], 1, pin_code(c, p));
            if (delayed & PIN_BITS[p])
                later(v);
            else
                std::fputs(v.c_str(), f_);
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
