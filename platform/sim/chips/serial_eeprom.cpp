// The Microwire EEPROM's pin-level state machine.
#include "platform/sim/chips/serial_eeprom.h"

#include <cstdio>

#include "kavrin/failure.h"
#include "platform/sim/chips/eeprom_file.h"

namespace sim {

SerialEeprom::SerialEeprom() {
    for (auto& w : words_) w = 0xFFFF;
}

void SerialEeprom::write(bool cs, bool sk, bool di) {
    const bool rising = sk && !sk_;
    const bool cs_fall = cs_ && !cs;
    cs_ = cs;
    sk_ = sk;
    if (cs_fall) {
        // Dropping chip select ends every command; a complete programming
        // command starts its cycle now, if writes are enabled.
        if (state_ != State::Busy) {
            if (pending_ != Op::None && write_enabled_)
                begin_cycle();
            else
                state_ = State::Idle;
        }
        pending_ = Op::None;
        return;
    }
    if (cs && rising) clock(di);
}

void SerialEeprom::clock(bool di) {
    switch (state_) {
    case State::Idle:
        // Leading zeros are ignored; the first one is the start bit.
        if (di) {
            state_ = State::Command;
            nbits_ = 0;
            shift_ = 0;
        }
        break;
    case State::Command:
        shift_ = (shift_ << 1) | (di ? 1u : 0u);
        if (++nbits_ == 8) decode();
        break;
    case State::ReadOut:
        if (nbits_ == 16) {  // sequential read: the next word follows
            addr_ = uint8_t((addr_ + 1) & (WORDS - 1));
            out_ = words_[addr_];
            nbits_ = 0;
        }
        do_ = ((out_ >> (15 - nbits_)) & 1) != 0;
        ++nbits_;
        break;
    case State::DataIn:
        shift_ = (shift_ << 1) | (di ? 1u : 0u);
        if (++nbits_ == 16) {  // the command is complete only with all its data
            data_ = uint16_t(shift_);
            pending_ = receiving_;
            state_ = State::Ignore;
        }
        break;
    case State::Ignore:
    case State::Busy:
        break;
    }
}

void SerialEeprom::decode() {
    const unsigned op = (shift_ >> 6) & 3;
    addr_ = uint8_t(shift_ & 0x3F);
    state_ = State::Ignore;
    pending_ = Op::None;
    switch (op) {
    case 2:  // READ: the dummy zero first
        state_ = State::ReadOut;
        out_ = words_[addr_];
        nbits_ = 0;
        do_ = false;
        break;
    case 1:  // WRITE
        receiving_ = Op::Write;
        state_ = State::DataIn;
        nbits_ = 0;
        shift_ = 0;
        break;
    case 3:  // ERASE
        pending_ = Op::Erase;
        break;
    default:
        switch (addr_ >> 4) {
        case 3: write_enabled_ = true; break;   // EWEN
        case 0: write_enabled_ = false; break;  // EWDS
        case 2: pending_ = Op::EraseAll; break;  // ERAL
        case 1:                                  // WRAL
            receiving_ = Op::WriteAll;
            state_ = State::DataIn;
            nbits_ = 0;
            shift_ = 0;
            break;
        }
        break;
    }
}

void SerialEeprom::begin_cycle() {
    op_ = pending_;
    state_ = State::Busy;
    busy_left_ = busy_reads_;
    if (busy_left_ == 0 && !never_ready()) end_cycle();
}

void SerialEeprom::end_cycle() {
    switch (op_) {
    case Op::Write: words_[addr_] = data_; break;
    case Op::WriteAll: for (auto& w : words_) w = data_; break;
    case Op::Erase: words_[addr_] = 0xFFFF; break;
    case Op::EraseAll: for (auto& w : words_) w = 0xFFFF; break;
    case Op::None: break;
    }
    op_ = Op::None;
    state_ = State::Idle;
    if (!store_.path().empty()) {
        // A lost write must not pass unnoticed: say so once per failing save.
        std::string err;
        save_error_ = store_.save(words_, &err) ? std::string() : err;
        // The command that wrote the EEPROM failed: a script under -e ends.
        if (!save_error_.empty()) {
            std::fprintf(stderr, "EEPROM not saved: %s\n", save_error_.c_str());
            failure_seen = 1;
        }
    }
}

bool SerialEeprom::read() {
    if (state_ == State::Busy && !never_ready()) {
        // busy_reads_ reads show busy; the one after them ends the cycle.
        if (busy_left_ > 0)
            --busy_left_;
        else
            end_cycle();
    }
    return data_out();
}

bool SerialEeprom::data_out() const {
    bool v = true;  // the pull-up, when the part does not drive DO
    if (cs_) {
        if (state_ == State::Busy)
            v = false;
        else if (state_ == State::ReadOut)
            v = do_;
    }
    return v || stuck_high();
}

bool SerialEeprom::attach_file(const std::string& path, std::string* error) {
    return store_.attach(path, words_, error);
}

}  // namespace sim
