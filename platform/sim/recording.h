// What the simulated PC records for a person to read: the cycle log
// (KAVRIN_TRACE=FILE), one text line per bus cycle with the command line
// that made it, and the waveform dump (KAVRIN_WAVE=FILE), a value change
// dump of the bridge chips' EEPROM pins and, unless KAVRIN_WAVE_BUS=0, of
// the bus.  docs/machine.md describes both formats.
//
// Time is simulated: every bus cycle lasts one clock of a 33.33 MHz PCI bus
// (30 ns), cycle n (from 0) begins at 30 * n ns, and what a cycle sets off
// (an EEPROM pin change, a DMA engine's cycles after it) happens at that
// cycle's time.  Waiting for a person takes no simulated time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/sim/record_buffer.h"
#include "platform/sim/sim.h"

namespace sim {

constexpr uint64_t CYCLE_NS = 30;

// The text log.  Each cycle is "TIME SPACE DIR BITS ADDRESS VALUE"; each
// command line is "# TEXT" in front of its cycles; "## " lines explain.
class CycleLog {
public:
    explicit CycleLog(std::FILE* f);
    void line(const char* text);
    void cycle(uint64_t ns, const Cycle& c, uint32_t config);
    std::FILE* file() const { return out_.file(); }
    RecordBuffer& out() { return out_; }

private:
    // The longest line of the machine's widths: 20 digits of time (copied
    // as 24), and the text after it (copied as 32).
    static constexpr size_t LINE_ROOM = 64;
    // The text after the time of recent shapes of cycle (space, direction,
    // width, the address above its low byte), by slot_of the shape.
    struct Fields {
        uint64_t shape = ~0ull;
        uint8_t len = 0;
        uint8_t value_at = 0;  // where the value's digits start
        char text[32] = {};  // " cfg w 32 ff:1f.7:ff ffffffff\n" at most
    };
    // Sixteen: an EEPROM access alone takes turns among five or six shapes
    // (the address port, the data port, the configuration cycle, the
    // board's register, the buffer), and among eight slots two of them often
    // shared one, which then made its text afresh on every cycle.
    static constexpr int FIELDS_BITS = 4;
    static constexpr size_t FIELDS = size_t(1) << FIELDS_BITS;
    static uint64_t shape_of(const Cycle& c, uint32_t config);
    static size_t slot_of(uint64_t shape);
    static void put_value_digits(char* p, uint32_t value, int width);
    static char* put_fields(char* p, const Fields& f, const Cycle& c, uint32_t config);
    // The cycle comes first, where the machine's call has it.
    void any_cycle(const Cycle& c, uint32_t config, uint64_t ns, uint64_t shape);

    RecordBuffer out_;
    // The time of a cycle whose digits are the last cycle's counted on
    // (NO_FAST_NS: none, as when the tens and hundreds would carry), the
    // time one cycle after the last cycle's, the last cycle's digits, and
    // their tens and hundreds as a number.
    static constexpr uint64_t NO_FAST_NS = ~0ull;
    uint64_t fast_ns_ = NO_FAST_NS;
    uint64_t next_ns_ = NO_FAST_NS;
    size_t ns_len_ = 0;
    size_t tens_ = 0;
    char ns_text_[24] = {};
    Fields fields_[FIELDS];
    const Fields* last_ = fields_;  // the last cycle's slot
};

// The cycle log's line of most cycles, here so that the recorder's call per
// cycle takes it whole (any_cycle, in cycle_log.cpp, does the rest).

// What a cycle's line after its time shares with other cycles': space,
// direction, width and the address but for its low byte (a configuration
// cycle's whole address).  It stays below 2^56, so ~0 marks an empty slot.
inline uint64_t CycleLog::shape_of(const Cycle& c, uint32_t config) {
    static_assert(unsigned(Space::Mem) == 0 && unsigned(Space::Io) == 1, "a kind is a space or 2");
    const uint64_t where = config != 0 ? config : c.addr >> 8;
    const unsigned kind = config != 0 ? 2 : unsigned(c.space);
    return where << 24 | kind << 16 | unsigned(c.write) << 8 | unsigned(c.width);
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
// low byte of its address put in.  The cycle's fields are read where they
// are needed, not held: the stores of text might be into them, as far as
// the compiler knows, so holding them would take registers for the whole
// line.
inline char* CycleLog::put_fields(char* p, const Fields& f, const Cycle& c, uint32_t config) {
    std::memcpy(p, f.text, sizeof f.text);  // a fixed size: past the line is room
    // ... ADDRESS VALUE\n: the address's low byte's digits end before the
    // blank in front of the value's.
    char* digits = p + f.value_at;
    if (config == 0) put_hex_pair(digits - 3, c.addr);
    put_value_digits(digits, c.value, c.width);
    return p + f.len;
}

// "TIME SPACE DIR BITS ADDRESS VALUE": one line per cycle is most of what a
// recorded run does.  Cycles come in runs through one stretch of addresses,
// or take turns among a few kinds, so the text after the time is kept for
// recent shapes of cycle.  The common line, a kept shape one cycle after
// the last line, is two copies of text made beforehand with a few digits
// put in: the time's tens and hundreds (its last digit is 0) and the
// value's and address's.  Anything else is left to any_cycle.
inline void CycleLog::cycle(uint64_t ns, const Cycle& c, uint32_t config) {
    static_assert(CYCLE_NS == 30, "a cycle moves the time's tens and hundreds on by 3");
    const uint64_t shape = shape_of(c, config);
    // Most cycles have the last one's shape: its slot is tried first.
    const Fields* last = last_;
    if (__builtin_expect(last->shape != shape, false)) {
        last = &fields_[slot_of(shape)];
        last_ = last;
    }
    const Fields& f = *last;
    if (__builtin_expect(f.shape != shape || ns != fast_ns_ || !out_.fits(LINE_ROOM), false)) {
        any_cycle(c, config, ns, shape);
        return;
    }
    const size_t tens = tens_ + 3;
    tens_ = tens;
    const uint64_t next = ns + CYCLE_NS;
    next_ns_ = next;
    fast_ns_ = tens + 3 < 100 ? next : NO_FAST_NS;
    // The digits are copied before the two are put in (into both): a copy
    // right behind a store into the bytes it reads waits for that store.
    // The length is read once: the stores of text might be into it, as far
    // as the compiler knows.
    const size_t len = ns_len_;
    char* p = out_.end();
    std::memcpy(p, ns_text_, sizeof ns_text_);  // a fixed size: past the digits is room
    uint16_t digits;
    std::memcpy(&digits, DEC_PAIRS + 2 * tens, 2);
    std::memcpy(p + len - 3, &digits, 2);
    std::memcpy(ns_text_ + len - 3, &digits, 2);
    out_.commit(put_fields(p + len, f, c, config));
}

// The value change dump, on a time scale of 10 ns (a bus cycle is 3 units).
// One scope per chip with an EEPROM, eeprom_BB_DD_F after its site, holding
// the wires cs_BB_DD_F, sk_BB_DD_F, di_BB_DD_F and do_BB_DD_F: each name
// carries the site, so that tools which flatten the scopes still see unique
// names.  The scope "bus" holds one step per cycle: the wire strobe (high for
// the cycle's first 10 ns, so that equal cycles in a row stay apart), the
// wire write, the vectors space (0 mem, 1 io, 2 cfg), bytes (1, 2 or 4),
// addr (a cfg cycle's mechanism #1 address with the register) and data.
// A register write that drops chip select together with the clock or data
// shows the fall of chip select (and the release of the data output that it
// causes) 10 ns after them: the part holds its lines through the fall (its
// hold time), and decoders that end a packet at a fall of chip select with
// the clock already low then read the packet's last bit.
class WaveDump {
public:
    // A variable's identifier, at most 5 characters.
    struct Code {
        char text[8];
        uint8_t len;
    };
    struct Chip {
        const PciFunction* f;
        int site;  // bus << 8 | devfn
        int pins;  // Watcher::PIN_* bits now
    };
    WaveDump(std::FILE* f, std::vector<Chip> chips, bool bus);
    void cycle(uint64_t ns, const Cycle& c, uint32_t config);
    void pins(uint64_t ns, const PciFunction* f, int pins);
    // Writes the changes that wait for a later time stamp, then the time
    // stamp of ns, the end of the last cycle: readers take a value to last
    // until the next time stamp, and without one they drop the last changes.
    void finish_pending(uint64_t ns);
    std::FILE* file() const { return out_.file(); }
    RecordBuffer& out() { return out_; }

private:
    enum BusVar { STROBE, WRITE, SPACE, BYTES, ADDR, DATA, BUS_VARS };
    void at(uint64_t units);
    char* at_text(char* p, uint64_t units);
    bool follows_straight_on(uint64_t units) const;
    char* straight_on_text(char* p);
    // A change of variable n (a chip pin or bus variable, by its code) to v,
    // 10 ns after the time stamp written last.
    void later(int n, uint32_t v, int width);
    char* small_text(char* p, BusVar v, uint32_t value);
    char* wide_text(char* p, BusVar v, uint32_t value);
    struct HighText;
    char* new_wide_text(char* p, BusVar v, HighText& h, uint32_t value);
    // A change of variable n to v, written now.
    void put_value(int n, uint32_t v, int width);
    char* time_text(char* p, uint64_t units);
    void count_time_to(uint64_t units);
    template <typename Put>
    void each_later_piece(Put put) const;
    void forget_later();

    RecordBuffer out_;
    std::vector<Chip> chips_;
    bool bus_;
    std::vector<Code> codes_;  // of every variable, chip pins first
    uint64_t written_ = 0;  // the last time stamp written, in 10 ns units
    // Its line, "#", the digits and the line end, to count on from: "#0"
    // is written with the definitions.
    uint64_t time_ = 0;
    char stamp_[32] = {'#', '0', '\n'};
    int time_len_ = 1;
    // Changes 10 ns after a cycle (the strobe's fall, a chip select's fall)
    // and their time stamp; 0: none wait.
    uint64_t later_ = 0;
    std::string later_changes_;
    // Where among them the strobe's fall stands, if it waits.
    static constexpr size_t NO_STROBE_FALL = ~size_t(0);
    size_t strobe_falls_at_ = NO_STROBE_FALL;
    // The strobe's fall and rise, "0" or "1", its code and the line end:
    // every cycle has both.
    char strobe_falls_[24] = {}, strobe_rises_[24] = {};
    uint8_t strobe_falls_len_ = 0, strobe_rises_len_ = 0;
    Code bus_codes_[BUS_VARS] = {};
    uint32_t bus_values_[BUS_VARS] = {};
    // The change lines of each value of write, space and bytes.
    static constexpr uint32_t SMALL_VALUES = 8;
    struct SmallText {
        uint8_t len;
        char text[16];  // "b111", a blank, a code of 5 and the line end, and room
    };
    SmallText small_texts_[3][SMALL_VALUES] = {};
    // The start of the change lines of addr and data for recent values of
    // their bits above the low byte, by a hash of those (wide_text).
    struct HighText {
        uint32_t high;  // 0: none (a value below 256 has no start of its own)
        uint8_t len;
        char text[32];  // "b" and 24 digits at most, and room
    };
    static constexpr int HIGH_TEXT_BITS = 2;
    HighText high_texts_[2][1 << HIGH_TEXT_BITS] = {};
    HighText* last_high_[2] = {high_texts_[0], high_texts_[1]};  // of the last value
    // The end of the change lines of addr and data: a blank, the code and
    // the line end.
    struct WideEnd {
        char text[8];
        uint8_t len;
    };
    WideEnd wide_ends_[2] = {};
    // Write, space and bytes as bus_values_ has them, a byte each: a cycle
    // that changes none of them takes one test.
    uint32_t small_values_ = 0;
};

// The process machine's watcher: the simulated clock and the files.
class Recorder final : public Watcher {
public:
    Recorder(std::unique_ptr<CycleLog> log, std::unique_ptr<WaveDump> wave);
    void cycle_begins() override;
    void cycle(const Cycle& c, uint32_t config) override;
    void whole_cycle(const Cycle& c, uint32_t config) override;
    void eeprom_pins(const PciFunction* f, int pins) override;
    void command_line(const char* text) override;
    void flush() override;

private:
    uint64_t begin();
    uint64_t now() const;
    void record(uint64_t now, const Cycle& c, uint32_t config);
    void record_out_of_line(const Cycle& c, uint32_t config, uint64_t now);
    // A write error ends that file's recording with one line and its reason
    // (the errno of the failed write).
    void check_files();

    std::unique_ptr<CycleLog> log_;
    std::unique_ptr<WaveDump> wave_;
    uint64_t next_ = 0;  // the time the next cycle begins at
};

// Reads KAVRIN_TRACE, KAVRIN_WAVE and KAVRIN_WAVE_BUS and, when a file is
// asked for, watches m for the rest of the process.  A file that cannot be
// written, or a bad setting, gives one line on standard error, and the
// program runs on without that file.
void record_from_environment(Machine& m);

}  // namespace sim
