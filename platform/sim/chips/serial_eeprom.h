// The board's configuration EEPROM: a Microwire serial part of 64 words of
// 16 bits, modelled at its pins.  The chip that hosts it maps four bits of
// its EEPROM control register onto write(cs, sk, di) and read().
//
// Commands (start bit, two opcode bits, six address bits, MSB first):
//   READ 10 aaaaaa   the dummy zero on DO after the last address bit, then
//                    one data bit per rising clock, MSB first; reading on
//                    past bit 0 goes on with the next word
//   WRITE 01 aaaaaa dddd..(16)   ERASE 11 aaaaaa
//   EWEN 00 11xxxx   EWDS 00 00xxxx   ERAL 00 10xxxx   WRAL 00 01xxxx d(16)
// Programming commands are refused until EWEN and run when chip select
// drops.  A write cycle lasts a set number of read() calls (the host's reads
// of its control register), never wall-clock time; while chip select is high
// DO then shows busy (0) and afterwards ready (1).  A word written is stored,
// and saved to the persistence file when there is one, when its cycle ends.
//
// DO is pulled up on the board: it reads 1 whenever the part does not drive
// it (chip select low, idle, while a command is being shifted in).
#pragma once

#include <cstdint>
#include <string>

#include "platform/sim/chips/eeprom_file.h"
#include "platform/sim/sim.h"

namespace sim {

class SerialEeprom {
public:
    static constexpr int WORDS = 64;
    static constexpr int DEFAULT_BUSY_READS = 50;

    SerialEeprom();

    // The pins.  write() acts on the rising edge of sk while cs is high and
    // on the falling edge of cs.
    void write(bool cs, bool sk, bool di);
    bool read();

    // Contents and settings, for the chip's power-on load and for tests.
    uint16_t word(int addr) const { return words_[addr & (WORDS - 1)]; }
    void set_word(int addr, uint16_t w) { words_[addr & (WORDS - 1)] = w; }
    void set_busy_reads(int n) { busy_reads_ = n < 0 ? 0 : n; }
    // Fault switches of the machine (never ready, data line stuck high).
    void set_faults(const Faults* f) { faults_ = f; }
    bool write_enabled() const { return write_enabled_; }
    // The level of DO now, as read() would give it, without counting a read.
    bool data_out() const;
    bool busy() const { return state_ == State::Busy; }

    // Persistence: load the file (a missing file leaves the contents as they
    // are); every completed write cycle then saves it (EepromStore).  Returns
    // false with *error set when the file exists but cannot be read or parsed.
    bool attach_file(const std::string& path, std::string* error);
    const std::string& file() const { return store_.path(); }
    // The last save error, empty when saving works.
    const std::string& save_error() const { return save_error_; }

private:
    enum class State : uint8_t {
        Idle,     // waiting for the start bit
        Command,  // shifting in opcode and address
        ReadOut,  // shifting out data
        DataIn,   // shifting in the 16 data bits of WRITE or WRAL
        Ignore,   // command complete; clocks ignored until chip select drops
        Busy,     // programming
    };
    enum class Op : uint8_t { None, Write, WriteAll, Erase, EraseAll };

    void clock(bool di);
    void decode();
    void begin_cycle();
    void end_cycle();
    bool stuck_high() const { return faults_ && faults_->eeprom_data_stuck_high; }
    bool never_ready() const { return faults_ && faults_->eeprom_never_ready; }

    uint16_t words_[WORDS];
    const Faults* faults_ = nullptr;
    EepromStore store_;
    std::string save_error_;

    bool cs_ = false, sk_ = false;
    bool do_ = true;
    State state_ = State::Idle;
    bool write_enabled_ = false;
    int nbits_ = 0;        // bits shifted in the current phase
    uint32_t shift_ = 0;   // opcode/address or data being shifted in
    uint8_t addr_ = 0;
    uint16_t out_ = 0;     // word being shifted out
    Op pending_ = Op::None;  // complete command waiting for chip select to drop
    Op op_ = Op::None;       // the operation of the running cycle
    Op receiving_ = Op::None;  // WRITE or WRAL whose data is being shifted in
    uint16_t data_ = 0;
    int busy_reads_ = DEFAULT_BUSY_READS;
    int busy_left_ = 0;
};

}  // namespace sim
