// The machine description text: one statement per line, '#' starts a
// comment.  See docs/machine.md for the statements.
#include "platform/sim/description.h"
#include "platform/sim/shown_token.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "platform/sim/pc_machine.h"

namespace sim {

namespace {

constexpr uint32_t MIN_RAM = 1u << 20;
// RAM ends below the window where the firmware puts memory BARs.
constexpr uint32_t MAX_RAM = 0xC0000000u;

std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

bool hex_field(const std::string& s, uint32_t max, int* out) {
    if (s.empty() || s.size() > 4) return false;
    uint32_t v = 0;
    for (char c : s) {
        int d = (c >= '0' && c <= '9') ? c - '0'
                : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
        if (d < 0) return false;
        v = v * 16 + uint32_t(d);
    }
    if (v > max) return false;
    *out = int(v);
    return true;
}

// "bus:dev.fn" in hexadecimal, as PCI sites are usually written.
bool parse_site(const std::string& s, int* bus, int* dev, int* fn) {
    size_t colon = s.find(':'), dot = s.find('.');
    if (colon == std::string::npos || dot == std::string::npos || dot < colon) return false;
    return hex_field(s.substr(0, colon), 0xFF, bus) &&
           hex_field(s.substr(colon + 1, dot - colon - 1), 0x1F, dev) &&
           hex_field(s.substr(dot + 1), 7, fn);
}

std::string site_text(int bus, int dev, int fn) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%x:%x.%x", bus, dev, fn);
    return buf;
}

// An error message that points at a line of the description.
std::string at_line(const std::string& name, int line, const std::string& what) {
    return name + ":" + std::to_string(line) + ": " + what;
}

std::string resolve(const std::string& base_dir, const std::string& path) {
    if (path.empty() || path[0] == '/' || base_dir.empty()) return path;
    return base_dir + "/" + path;
}

struct Parser {
    const std::string& name;
    const std::string& base_dir;
    Description* d;
    std::string* error;
    int line = 0;

    bool fail(const std::string& what) {
        *error = at_line(name, line, what);
        return false;
    }

    Description::Device* at_site(int bus, int dev, int fn) {
        for (auto& x : d->devices)
            if (x.d.bus == bus && x.d.dev == dev && x.d.fn == fn) return &x;
        return nullptr;
    }

    Description::Device* device(const std::string& site_word) {
        int bus, dev, fn;
        if (!parse_site(site_word, &bus, &dev, &fn)) {
            fail("bad device site '" + shown_token(site_word) + "' (bus:dev.fn in hexadecimal)");
            return nullptr;
        }
        if (Description::Device* x = at_site(bus, dev, fn)) return x;
        fail("no device at " + site_text(bus, dev, fn) + " (its device line must come first)");
        return nullptr;
    }

    bool number(const std::string& w, const char* what, uint32_t* out) {
        if (!parse_u32(w, out)) return fail(std::string("bad ") + what + " '" + shown_token(w) + "'");
        return true;
    }

    bool statement(const std::vector<std::string>& w) {
        const std::string& op = w[0];
        if (op == "ram") {
            if (w.size() != 2) return fail("usage: ram SIZE");
            uint32_t size;
            if (!number(w[1], "RAM size", &size)) return false;
            if (size < MIN_RAM || size > MAX_RAM || (size & 0xFFF) != 0)
                return fail("RAM size must be a multiple of 4K from 1M to 3G");
            d->ram_size = size;
            d->ram_line = line;
            return true;
        }
        if (op == "ram_bytes") {
            if (w.size() < 3) return fail("usage: ram_bytes ADDRESS BYTE...");
            Description::RamBytes rb{line, 0, {}, {}};
            if (!number(w[1], "address", &rb.addr)) return false;
            for (size_t i = 2; i < w.size(); i++) {
                uint32_t b;
                if (!number(w[i], "byte", &b)) return false;
                if (b > 0xFF) return fail("byte '" + shown_token(w[i]) + "' is more than 0xff");
                rb.bytes.push_back(uint8_t(b));
            }
            d->ram_bytes.push_back(std::move(rb));
            return true;
        }
        if (op == "ram_file") {
            if (w.size() != 3) return fail("usage: ram_file ADDRESS PATH");
            Description::RamBytes rb{line, 0, {}, resolve(base_dir, w[2])};
            if (!number(w[1], "address", &rb.addr)) return false;
            d->ram_bytes.push_back(std::move(rb));
            return true;
        }
        if (op == "device") {
            if (w.size() < 3) return fail("usage: device BUS:DEV.FN KIND [KEY=VALUE...]");
            Description::Device x{line, {}, {}};
            if (!parse_site(w[1], &x.d.bus, &x.d.dev, &x.d.fn))
                return fail("bad device site '" + shown_token(w[1]) + "' (bus:dev.fn in hexadecimal)");
            if (at_site(x.d.bus, x.d.dev, x.d.fn)) return fail("a second device at " + w[1]);
            x.d.kind = w[2];
            for (size_t i = 3; i < w.size(); i++) {
                size_t eq = w[i].find('=');
                if (eq == std::string::npos || eq == 0)
                    return fail("expected KEY=VALUE, found '" + shown_token(w[i]) + "'");
                std::string key = w[i].substr(0, eq);
                if (x.d.options.count(key)) return fail("option '" + shown_token(key) + "' given twice");
                x.d.options[key] = w[i].substr(eq + 1);
            }
            auto f = x.d.options.find("eeprom_file");
            if (f != x.d.options.end()) x.d.eeprom_file = resolve(base_dir, f->second);
            x.d.base_dir = base_dir;
            d->devices.push_back(std::move(x));
            return true;
        }
        if (op == "local") {
            if (w.size() != 4) return fail("usage: local BUS:DEV.FN BASE SIZE");
            Description::Device* x = device(w[1]);
            if (!x) return false;
            LocalMemory m;
            if (!number(w[2], "local base", &m.base) || !number(w[3], "local size", &m.size))
                return false;
            if (m.size == 0) return fail("local memory of size 0");
            if (m.base + (m.size - 1) < m.base)
                return fail("local memory must be inside the 32-bit local bus");
            for (size_t i = 0; i < x->d.local_memory.size(); i++) {
                const LocalMemory& o = x->d.local_memory[i];
                if (m.base <= o.base + (o.size - 1) && o.base <= m.base + (m.size - 1))
                    return fail("local memory overlaps that of line " + std::to_string(x->local_lines[i]));
            }
            x->d.local_memory.push_back(m);
            x->local_lines.push_back(line);
            return true;
        }
        if (op == "eeprom") {
            if (w.size() < 4) return fail("usage: eeprom BUS:DEV.FN INDEX WORD...");
            Description::Device* x = device(w[1]);
            if (!x) return false;
            uint32_t index;
            if (!number(w[2], "EEPROM word index", &index)) return false;
            if (index + (w.size() - 3) > 64) return fail("EEPROM words beyond word 63");
            for (size_t i = 3; i < w.size(); i++) {
                uint32_t v;
                if (!number(w[i], "EEPROM word", &v)) return false;
                if (v > 0xFFFF) return fail("EEPROM word '" + shown_token(w[i]) + "' is more than 0xffff");
                x->d.eeprom[index + (i - 3)] = uint16_t(v);
            }
            x->d.eeprom_given = true;
            return true;
        }
        if (op == "lcr") {
            if (w.size() < 4) return fail("usage: lcr BUS:DEV.FN OFFSET DWORD...");
            Description::Device* x = device(w[1]);
            if (!x) return false;
            uint32_t offset;
            if (!number(w[2], "register offset", &offset)) return false;
            if (offset % 4 != 0) return fail("register offset '" + w[2] + "' is not a multiple of 4");
            if (offset > 0xFC || w.size() - 3 > (0x100 - offset) / 4)
                return fail("local configuration registers beyond offset 0xfc");
            for (size_t i = 3; i < w.size(); i++) {
                uint32_t v;
                if (!number(w[i], "register value", &v)) return false;
                x->d.local_registers.push_back({offset + uint32_t(4 * (i - 3)), v});
            }
            return true;
        }
        if (op == "config" || op == "wmask") {
            bool mask = op == "wmask";
            if (w.size() < 4) return fail("usage: " + op + " BUS:DEV.FN OFFSET HEXBYTE...");
            Description::Device* x = device(w[1]);
            if (!x) return false;
            uint32_t offset;
            if (!number(w[2], "offset", &offset)) return false;
            uint32_t space = mask ? cfg::SPACE : cfg::EXTENDED_SPACE;
            if (offset >= space || w.size() - 3 > space - offset)
                return fail(mask ? "write masks beyond byte 0xff" : "configuration bytes beyond byte 0xfff");
            // A function of an lspci dump holds only the rows the dump gave
            // (256 bytes without -xxxx): it grows to the whole space here.
            std::vector<int16_t>& to = mask ? x->d.wmask : x->d.config;
            if (to.size() < space) to.resize(space, -1);
            for (size_t i = 3; i < w.size(); i++) {
                int b;
                if (w[i].size() != 2 || !hex_field(w[i], 0xFF, &b))
                    return fail("bad byte '" + shown_token(w[i]) + "' (two hexadecimal digits)");
                to[offset + (i - 3)] = int16_t(b);
            }
            return true;
        }
        if (op == "root") {
            uint32_t bus;
            if (w.size() != 2 || !parse_u32(w[1], &bus) || bus == 0 || bus > 255)
                return fail("usage: root BUS (1 to 255)");
            for (const auto& r : d->roots)
                if (r.bus == int(bus)) return fail("root bus " + w[1] + " given twice");
            d->roots.push_back({int(bus), line});
            return true;
        }
        if (op == "fault") {
            if (w.size() < 2) return fail("usage: fault NAME");
            const std::string& f = w[1];
            if (f == "all_ones") {
                int bus, dev, fn;
                if (w.size() != 3 || !parse_site(w[2], &bus, &dev, &fn))
                    return fail("usage: fault all_ones BUS:DEV.FN");
                d->faults.all_ones_site = bus << 8 | dev << 3 | fn;
                return true;
            }
            if (w.size() != 2) return fail("fault '" + shown_token(f) + "' takes no arguments");
            if (f == "no_pci_bios") d->faults.no_pci_bios = true;
            else if (f == "many_devices") d->faults.many_devices = true;
            else if (f == "eeprom_never_ready") d->faults.eeprom_never_ready = true;
            else if (f == "eeprom_stuck_high") d->faults.eeprom_data_stuck_high = true;
            else return fail("unknown fault '" + shown_token(f) + "'");
            return true;
        }
        return fail("unknown statement '" + shown_token(op) + "'");
    }
};

}  // namespace

bool read_file(const std::string& path, uint64_t max, std::string* text, std::string* what) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) { *what = std::strerror(errno); return false; }
    text->clear();
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        text->append(buf, n);
        if (text->size() >= max) break;  // never reads on for ever (a device file)
    }
    bool bad = std::ferror(f) != 0;
    int err = errno;
    std::fclose(f);
    if (bad) { *what = std::strerror(err); return false; }
    if (text->size() > max) text->resize(max);
    return true;
}

bool parse_statement(const std::string& text, int number, const std::string& name,
                     const std::string& base_dir, Description* out, std::string* error) {
    Parser p{name, base_dir, out, error};
    p.line = number;
    std::string l = text;
    size_t hash = l.find('#');
    if (hash != std::string::npos) l.erase(hash);
    std::vector<std::string> w = split(l);
    return w.empty() || p.statement(w);
}

bool finish_description(const std::string& name, Description* out, std::string* error) {
    Parser p{name, "", out, error};
    // Every RAM statement must fit the RAM size, wherever "ram" stands.  A
    // file is read once the machine is built, straight into its RAM; one
    // with a length is measured here, so that a file too long costs nothing.
    for (auto& rb : out->ram_bytes) {
        p.line = rb.line;
        if (rb.addr >= out->ram_size) return p.fail("bytes beyond the end of RAM");
        if (!rb.path.empty()) {
            struct stat st;
            if (stat(rb.path.c_str(), &st) != 0)
                return p.fail("cannot read '" + shown_token(rb.path) + "' (" + std::strerror(errno) + ")");
            if (S_ISREG(st.st_mode) && uint64_t(st.st_size) > out->ram_size - rb.addr)
                return p.fail("bytes beyond the end of RAM");
        }
        if (rb.bytes.size() > out->ram_size - rb.addr) return p.fail("bytes beyond the end of RAM");
    }
    return true;
}

namespace {

// A ram_file's bytes into RAM at rb.addr, through a small buffer: the RAM is
// the only copy.  Pages that would stay zero are not written, so a file of
// zeros (or /dev/zero) leaves them untouched and costs no memory.  A file
// without a length is read up to the end of RAM; a byte beyond it is refused.
bool load_ram_file(Machine& m, const Description::RamBytes& rb, std::string* what) {
    int fd = open(rb.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *what = "cannot read '" + shown_token(rb.path) + "' (" + std::strerror(errno) + ")";
        return false;
    }
    const uint64_t room = m.ram_size() - rb.addr;
    uint8_t* ram = m.ram_host(rb.addr);
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && (!S_ISREG(st.st_mode) || uint64_t(st.st_size) <= room);
    if (!ok) *what = "bytes beyond the end of RAM";
    std::vector<uint8_t> buf(256 * 1024);
    uint64_t done = 0;
    while (ok) {
        // Once RAM is full, one byte more tells a file that is too long.
        size_t want = done < room ? size_t(std::min<uint64_t>(buf.size(), room - done)) : 1;
        ssize_t n = read(fd, buf.data(), want);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *what = "cannot read '" + shown_token(rb.path) + "' (" + std::strerror(errno) + ")";
            ok = false;
        } else if (n == 0) {
            break;
        } else if (done == room) {
            *what = "bytes beyond the end of RAM";
            ok = false;
        } else {
            for (size_t at = 0; at < size_t(n); at += 4096) {
                size_t len = std::min<size_t>(4096, size_t(n) - at);
                if (std::memcmp(ram + done + at, buf.data() + at, len) != 0)
                    std::memcpy(ram + done + at, buf.data() + at, len);
            }
            done += uint64_t(n);
        }
    }
    close(fd);
    return ok;
}

}  // namespace

bool parse_description(const std::string& text, const std::string& name, const std::string& base_dir,
                       Description* out, std::string* error) {
    if (is_lspci_dump(text)) return parse_lspci_dump(text, name, base_dir, out, error);
    std::istringstream in(text);
    int number = 0;
    for (std::string l; std::getline(in, l);)
        if (!parse_statement(l, ++number, name, base_dir, out, error)) return false;
    return finish_description(name, out, error);
}

namespace {

// The many-devices fault: bridges on bus 0 to new buses full of plain
// devices, so that function 0 of more than 100 devices answers across
// several buses.
bool add_many_devices(PcMachine& m, std::string* error) {
    const DeviceFactory* plain = find_device_kind("plain");
    const DeviceFactory* bridge = find_device_kind("pcibridge");
    int next_bus = 1;
    while (m.has_bus(next_bus)) next_bus++;
    int present = 0;
    for (int b = 0; b < 256; b++)
        if (PciBus* pb = m.described_bus(b))
            for (int dev = 0; dev < 32; dev++)
                if (pb->fn[dev << 3]) present++;
    int dev0 = 31;
    while (present <= 110) {
        while (dev0 > 0 && m.described_bus(0)->fn[dev0 << 3]) dev0--;
        if (dev0 == 0 || next_bus > 255) { *error = "no room for the many_devices fault"; return false; }
        DeviceLine bl;
        bl.kind = "pcibridge";
        bl.options = {{"vendor", "0x7e11"}, {"device", "0x0b01"}};
        auto br = (*bridge)(bl, error);
        PciFunction* brp = br.get();
        m.add_function(0, dev0, 0, std::move(br));
        m.set_bridge_child(brp, next_bus);
        present++;
        for (int dev = 0; dev < 30; dev++) {
            DeviceLine pl;
            pl.kind = "plain";
            pl.options = {{"vendor", "0x7e11"}, {"device", std::to_string(0x100 + present)},
                          {"class", "0x0b4000"}};
            m.add_function(next_bus, dev, 0, (*plain)(pl, error));
            present++;
        }
        next_bus++;
        dev0--;
    }
    return true;
}

}  // namespace

std::unique_ptr<Machine> build_from(const Description& d, const std::string& name,
                                    const Faults* preset, std::string* error) {
    register_basic_device_kinds();
    auto fail = [&](int line, const std::string& what) {
        *error = at_line(name, line, what);
        return nullptr;
    };
    auto m = std::make_unique<PcMachine>(d.ram_size);
    m->faults() = preset ? *preset : d.faults;

    bool root[256] = {};
    root[0] = true;
    for (const auto& r : d.roots) {
        root[r.bus] = true;
        m->add_root(r.bus);
    }
    // Bridges first need their secondary buses known, so check them all
    // before any function lands on a bus.
    int bridge_line[256] = {}, parent_bus[256] = {};
    for (const auto& x : d.devices) {
        if (!x.d.options.count("secondary")) continue;
        uint32_t sec;
        if (!parse_u32(x.d.options.at("secondary"), &sec) || sec == 0 || sec > 255)
            return fail(x.line, "bad secondary '" + shown_token(x.d.options.at("secondary")) + "'");
        if (int(sec) <= x.d.bus)
            return fail(x.line, "a bridge's secondary bus must be above its own bus");
        if (bridge_line[sec] || root[sec])
            return fail(x.line, "bus " + std::to_string(sec) +
                                    (root[sec] ? " is a root bus" : " has two bridges"));
        bridge_line[sec] = x.line;
        parent_bus[sec] = x.d.bus;
    }
    // Secondary buses lie above their bridge's bus, so every parent's depth
    // is known before its children's.
    int depth[256] = {};
    for (int b = 1; b < 256; b++) {
        if (!bridge_line[b]) continue;
        depth[b] = depth[parent_bus[b]] + 1;
        if (depth[b] > MAX_BRIDGE_DEPTH)
            return fail(bridge_line[b], "bridges nested more than " + std::to_string(MAX_BRIDGE_DEPTH) +
                                            " deep: bus " + std::to_string(b) + " cannot be reached");
    }
    std::vector<std::pair<PciFunction*, int>> bridges;
    for (const auto& x : d.devices) {
        if (!root[x.d.bus] && !bridge_line[x.d.bus])
            return fail(x.line, "no bridge leads to bus " + std::to_string(x.d.bus));
        const DeviceFactory* make = find_device_kind(x.d.kind);
        if (!make) return fail(x.line, "unknown device kind '" + shown_token(x.d.kind) + "'");
        std::string what;
        std::unique_ptr<PciFunction> f = (*make)(x.d, &what);
        if (!f) return fail(x.line, what.empty() ? "cannot make the " + x.d.kind : what);
        f->give(x.d);
        if (f->given(cfg::HEADER_TYPE) && (x.d.config[cfg::HEADER_TYPE] & 0x7F) != f->header_type()) {
            char text[80];
            std::snprintf(text, sizeof text, "header type 0x%02x does not fit the kind ",
                          unsigned(x.d.config[cfg::HEADER_TYPE]));
            return fail(x.line, text + x.d.kind);
        }
        bool has_sec = x.d.options.count("secondary") != 0;
        // A bridge whose bus numbers are given may lead to no bus of the description.
        if (f->has_secondary_bus() != has_sec && !(f->has_secondary_bus() && f->given(cfg::SECONDARY_BUS)))
            return fail(x.line, has_sec ? "secondary= on a device that is no bridge"
                                        : "a bridge needs secondary=");
        if (has_sec) bridges.push_back({f.get(), int(std::stoul(x.d.options.at("secondary"), nullptr, 0))});
        m->add_function(x.d.bus, x.d.dev, x.d.fn, std::move(f));
    }
    for (auto& [f, sec] : bridges) m->set_bridge_child(f, sec);

    if (m->faults().many_devices && !add_many_devices(*m, error)) return fail(0, *error);

    // A device with more than one function says so in every header whose
    // header type the description leaves to the machine.
    for (int b = 0; b < 256; b++) {
        PciBus* pb = m->described_bus(b);
        if (!pb) continue;
        for (int dev = 0; dev < 32; dev++) {
            int n = 0;
            bool upper = false;
            for (int fn = 0; fn < 8; fn++)
                if (pb->fn[dev << 3 | fn]) n++, upper |= fn > 0;
            if (n > 1 || upper)
                for (int fn = 0; fn < 8; fn++)
                    if (PciFunction* f = pb->fn[dev << 3 | fn]; f && !f->given(cfg::HEADER_TYPE))
                        f->config()[cfg::HEADER_TYPE] |= 0x80;
        }
    }

    m->power_on();
    // The firmware numbers buses as the description does; a tree whose
    // numbers are not contiguous below each bridge would send configuration
    // cycles to the wrong bus.
    for (int b = 1; b < 256; b++)
        if (m->has_bus(b) && m->route_bus(b) != m->described_bus(b))
            return fail(bridge_line[b], "the buses behind a bridge must be numbered in a row");
    // RAM contents last: the description may overwrite what the firmware put
    // in low memory.
    for (const auto& rb : d.ram_bytes) {
        std::string what;
        if (rb.path.empty()) std::copy(rb.bytes.begin(), rb.bytes.end(), m->ram_host(rb.addr));
        else if (!load_ram_file(*m, rb, &what)) return fail(rb.line, what);
    }
    return m;
}

std::unique_ptr<Machine> build_machine(const std::string& text, const std::string& name,
                                       std::string* error) {
    std::string dir;
    size_t slash = name.rfind('/');
    if (slash != std::string::npos) dir = name.substr(0, slash == 0 ? 1 : slash);
    Description d;
    std::string local_error;
    std::string* e = error ? error : &local_error;
    if (!parse_description(text, name, dir, &d, e)) return nullptr;
    return build_from(d, name, nullptr, e);
}

}  // namespace sim
