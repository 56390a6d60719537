// The plain loops of the command figures (see direct_loops.h).
#include "bench/direct_loops.h"

#include "pci/pci.h"

namespace direct {

uint32_t compare(sim::Machine& m, uint32_t src, uint32_t dst, uint32_t len) {
    uint32_t differ = 0;
    for (uint32_t i = 0; i < len; ++i) {
        uint32_t a = m.mem_read(src + i, 1);
        uint32_t b = m.mem_read(dst + i, 1);
        differ += a != b;
    }
    return differ;
}

uint32_t search(sim::Machine& m, uint32_t start, uint32_t len, uint32_t list_phys, uint32_t list_len) {
    uint32_t found = 0;
    const uint32_t first = m.mem_read(list_phys, 1);
    for (uint32_t p = start; p + list_len <= start + len; ++p) {
        if (m.mem_read(p, 1) != first) continue;
        uint32_t k = 0;
        while (k < list_len && m.mem_read(p + k, 1) == m.mem_read(list_phys + k, 1)) ++k;
        found += k == list_len;
    }
    return found;
}

uint32_t dump_bytes(sim::Machine& m, uint32_t start, uint32_t len) {
    uint32_t sum = 0;
    for (uint32_t line = 0; line < len; line += 16) {
        const uint32_t n = len - line < 16 ? len - line : 16;
        for (uint32_t i = 0; i < n; ++i) sum += m.mem_read(start + line + i, 1);
        for (uint32_t i = 0; i < n; ++i) sum ^= m.mem_read(start + line + i, 1);
    }
    return sum;
}

uint32_t fill_one(sim::Machine& m, uint32_t start, uint32_t len, uint8_t value) {
    if (len == 0) return 0;
    m.mem_write(start, value, 1);
    uint32_t sum = 0;
    for (uint32_t i = 0; i + 1 < len; ++i) {
        uint32_t v = m.mem_read(start + i, 1);
        m.mem_write(start + 1 + i, v, 1);
        sum += v;
    }
    return sum;
}

uint32_t move(sim::Machine& m, uint32_t src, uint32_t dst, uint32_t len, int width) {
    uint32_t sum = 0;
    const uint32_t w = uint32_t(width);
    for (uint32_t i = 0; i < len / w; ++i) {
        uint32_t v = m.mem_read(src + w * i, width);
        m.mem_write(dst + w * i, v, width);
        sum += v;
    }
    return sum;
}

namespace {

// The control register is reached as the bridge commands reach any of the
// chip's run-time registers: its I/O base read afresh from BAR1 (one 16-bit
// configuration read) before every access.
struct pins {
    sim::Machine& m;
    const eeprom_site& at;

    uint16_t port() {
        return uint16_t((sim::config_cycle_read(m, at.bus, at.devfn, 0x14, 2) & 0xFFFC) + at.control);
    }
    uint32_t read() { return m.io_read(port(), 4); }
    void write(uint32_t v) { m.io_write(port(), v, 4); }

    // The check that the selected function is a bridge chip with an I/O
    // base: BAR1's upper and lower halves, the device and vendor numbers.
    void check() {
        for (int reg : {0x16, 0x14, 0x02, 0x00}) sim::config_cycle_read(m, at.bus, at.devfn, reg, 2);
    }

    void clock() {
        uint32_t v = read();
        write(v & ~EEPROM_CLK);
        write(v | EEPROM_CLK);
    }

    void send(uint16_t cmd) {
        uint32_t v = (read() | EEPROM_CS) & ~(EEPROM_CLK | EEPROM_DI);
        write(v & ~EEPROM_CS);
        write(v);
        for (int i = 0; i < 9; ++i) {
            v = (cmd & 0x100) ? v | EEPROM_DI : v & ~EEPROM_DI;
            write(v);
            clock();
            cmd = uint16_t(cmd << 1);
        }
    }
};

}  // namespace

uint32_t eeprom_read(sim::Machine& m, const eeprom_site& at, uint32_t buf, uint32_t words) {
    pins p{m, at};
    p.check();
    uint32_t sum = 0;
    for (uint32_t w = 0; w < words; ++w) {
        p.send(uint16_t(0x180 | (w & 0x3F)));
        uint32_t acc = 0;
        for (int i = 0; i < 16; ++i) {
            p.clock();
            acc = acc << 1 | ((p.read() & EEPROM_DO) ? 1 : 0);
        }
        m.mem_write(buf + 2 * w, acc, 2);
        sum += acc;
    }
    return sum;
}

uint32_t eeprom_write(sim::Machine& m, const eeprom_site& at, uint32_t buf, uint32_t words) {
    pins p{m, at};
    p.check();
    uint32_t polls = 0;
    for (uint32_t w = 0; w < words; ++w) {
        const uint32_t val = m.mem_read(buf + 2 * w, 2);
        p.send(0x130);
        p.send(uint16_t(0x140 | (w & 0x3F)));
        uint32_t v = p.read() & ~EEPROM_DI;
        for (int i = 15; i >= 0; --i) {
            v = ((val >> i) & 1) ? v | EEPROM_DI : v & ~EEPROM_DI;
            p.write(v);
            p.clock();
        }
        p.write(v & ~EEPROM_CS);
        p.write(v);
        for (int i = 0; i < EEPROM_BUSY_POLLS; ++i) {
            ++polls;
            if (p.read() & EEPROM_DO) {
                p.send(0x100);
                break;
            }
        }
    }
    return polls;
}

}  // namespace direct
