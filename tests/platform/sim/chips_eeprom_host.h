// The host side of the EEPROM wires, driven through the chip's EEPROM
// control register exactly as the monitor drives it, and a decoder that
// reads back from the cycle trace what the part was sent.
#pragma once

#include <vector>

#include "tests/platform/sim/chips_board.h"

namespace chips_test {

constexpr uint32_t SK = 0x01000000, CS = 0x02000000, DI = 0x04000000, DO = 0x08000000;

struct EepromHost {
    Board& b;
    uint16_t con;  // 0x6C on the Tessels, 0x50 on the Parvel

    uint32_t rd() { return b.rtr(con); }
    void wr(uint32_t v) { b.set_rtr(con, v); }
    void clock() {
        uint32_t v = rd();
        wr(v & ~SK);
        wr(v | SK);
    }
    void send(uint32_t cmd) {
        uint32_t v = (rd() | CS) & ~(SK | DI);
        wr(v & ~CS);
        wr(v);
        for (int i = 0; i < 9; ++i) {
            v = (v & ~DI) | ((cmd & 0x100) ? DI : 0);
            wr(v);
            clock();
            cmd <<= 1;
        }
    }
    uint16_t read_word(int addr) {
        send(0x180 | (addr & 0x3F));
        uint16_t acc = 0;
        for (int i = 0; i < 16; ++i) {
            acc = uint16_t(acc << 1);
            clock();
            if (rd() & DO) acc |= 1;
        }
        return acc;
    }
    // Sends EWEN, WRITE and the data and ends the command; the part then
    // reports busy or ready on DO.
    void start_write(int addr, uint16_t val, bool enable = true) {
        if (enable) send(0x130);
        send(0x140 | (addr & 0x3F));
        uint32_t v = rd() & ~DI;
        for (int i = 15; i >= 0; --i) {
            wr(((val >> i) & 1) ? (v | DI) : v);
            clock();
        }
        wr(v & ~CS);
        wr(v);
    }
    // The whole word write; returns the number of polls up to ready, or 0
    // when the part stayed busy for 2001 polls.
    int write_word(int addr, uint16_t val) {
        start_write(addr, val);
        for (int n = 1; n <= 2001; ++n) {
            if (rd() & DO) {
                send(0x100);
                return n;
            }
        }
        return 0;
    }
};

// What the part was sent, decoded from the trace of writes to the control
// port: the data bit at each rising clock edge with chip select high, and
// 'S' where chip select dropped.
inline std::vector<char> sent_bits(const std::vector<sim::Cycle>& trace, uint16_t port) {
    std::vector<char> out;
    uint32_t prev = 0;
    for (const sim::Cycle& c : trace) {
        if (c.space != sim::Space::Io || !c.write || c.addr != port) continue;
        if ((prev & CS) && !(c.value & CS)) out.push_back('S');
        if ((c.value & CS) && (c.value & SK) && !(prev & SK)) out.push_back((c.value & DI) ? '1' : '0');
        prev = c.value;
    }
    return out;
}

inline std::vector<char> bits(const char* s) {
    std::vector<char> v;
    for (; *s; ++s)
        if (*s != ' ') v.push_back(*s);
    return v;
}

}  // namespace chips_test
