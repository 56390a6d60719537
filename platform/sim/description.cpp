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

// The bounds hold for the "ram" statement, which also wants a multiple of 4K. The default size of
// a Description, 32M, lies between them.
constexpr uint32_t MIN_RAM = 1u << 20;
// RAM ends below the window where the firmware puts memory BARs.
constexpr uint32_t MAX_RAM = 0xC0000000u;

using Words = std::vector<std::string>;

Words split(const std::string& line) {
    Words words;
    std::istringstream in(line);
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// Plain hexadecimal digits, without "0x" or a sign. At most four digits keep v at or below 0xFFFF,
// so the sum cannot overflow before it is compared with max. "1e" gives 1 * 16 + 14 = 30, which
// fits a device number (max 0x1F); "20" gives 32 and is refused. *out is written on success alone.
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
    // "0:1e.0" splits into bus 0, device 0x1e and function 0. A second colon, as in a site with a
    // domain in front, ends up in the device field and fails there, because ':' is no hexadecimal
    // digit.
    if (colon == std::string::npos || dot == std::string::npos || dot < colon) return false;
    // The fields are read from left to right and the first bad one stops the chain. After a
    // failure *bus and *dev may therefore already be written, and callers must not use them.
    return hex_field(s.substr(0, colon), 0xFF, bus) &&
           hex_field(s.substr(colon + 1, dot - colon - 1), 0x1F, dev) &&
           hex_field(s.substr(dot + 1), 7, fn);
}

// The inverse of parse_site for error messages. The longest valid site, "ff:1f.7", takes 8 bytes
// with its end mark, well within the buffer.
std::string site_text(int bus, int dev, int fn) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%x:%x.%x", bus, dev, fn);
    return buf;
}

// An error message that points at a line of the description.
std::string at_line(const std::string& name, int line, const std::string& what) {
    return name + ":" + std::to_string(line) + ": " + what;
}

// File names in a description are relative to the directory of the description, not to that of the
// process: with base_dir "cfg", "rom.bin" becomes "cfg/rom.bin". Absolute names pass unchanged.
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

    // Returns false so that a statement can report and give up in one expression, "return
    // fail(...)".
    bool fail(const std::string& what) {
        *error = at_line(name, line, what);
        return false;
    }

    // The pointer leads into the devices vector and goes stale as soon as a "device" statement
    // appends to it. Use it within one statement and do not keep it.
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

    // One reader per kind of line (LINE_KINDS below); w[0] is the keyword
    // and the number of words has been checked.
    bool ram(const Words& w) {
        uint32_t size;
        if (!number(w[1], "RAM size", &size)) return false;
        if (size < MIN_RAM || size > MAX_RAM || (size & 0xFFF) != 0)
            return fail("RAM size must be a multiple of 4K from 1M to 3G");
        d->ram_size = size;
        d->ram_line = line;
        return true;
    }

    bool ram_bytes(const Words& w) {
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

    bool ram_file(const Words& w) {
        Description::RamBytes rb{line, 0, {}, resolve(base_dir, w[2])};
        if (!number(w[1], "address", &rb.addr)) return false;
        d->ram_bytes.push_back(std::move(rb));
        return true;
    }

    bool device_line(const Words& w) {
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

    bool local(const Words& w) {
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

    bool eeprom(const Words& w) {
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

    bool lcr(const Words& w) {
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

    // config and wmask: rows of bytes from OFFSET on, of the configuration
    // space or of its write masks.
    bool byte_rows(const Words& w, bool mask) {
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
    bool config(const Words& w) { return byte_rows(w, false); }
    bool wmask(const Words& w) { return byte_rows(w, true); }

    bool root(const Words& w) {
        uint32_t bus;
        if (!parse_u32(w[1], &bus) || bus == 0 || bus > 255) return fail("usage: root BUS (1 to 255)");
        for (const auto& r : d->roots)
            if (r.bus == int(bus)) return fail("root bus " + w[1] + " given twice");
        d->roots.push_back({int(bus), line});
        return true;
    }

    bool fault(const Words& w) {
        // The faults that are only switched on, by name.
        static constexpr struct {
            const char* name;
            bool Faults::*on;
        } SWITCHES[] = {
            {"no_pci_bios", &Faults::no_pci_bios},
            {"many_devices", &Faults::many_devices},
            {"eeprom_never_ready", &Faults::eeprom_never_ready},
            {"eeprom_stuck_high", &Faults::eeprom_data_stuck_high},
        };
        const std::string& f = w[1];
        if (f == "all_ones") {
            int bus, dev, fn;
            if (w.size() != 3 || !parse_site(w[2], &bus, &dev, &fn))
                return fail("usage: fault all_ones BUS:DEV.FN");
            d->faults.all_ones_site = bus << 8 | dev << 3 | fn;
            return true;
        }
        if (w.size() != 2) return fail("fault '" + shown_token(f) + "' takes no arguments");
        for (const auto& s : SWITCHES)
            if (f == s.name) {
                d->faults.*s.on = true;
                return true;
            }
        return fail("unknown fault '" + shown_token(f) + "'");
    }

    bool statement(const Words& w);
};

// A kind of line: its keyword, how many words it takes (the keyword
// counted; 0 as the most: no limit), and its reader.  Too few or too many
// words get the usage line.
struct LineKind {
    const char* keyword;
    size_t min_words, max_words;
    const char* usage;
    bool (Parser::*read)(const Words&);
};

constexpr LineKind LINE_KINDS[] = {
    {"ram", 2, 2, "ram SIZE", &Parser::ram},
    {"ram_bytes", 3, 0, "ram_bytes ADDRESS BYTE...", &Parser::ram_bytes},
    {"ram_file", 3, 3, "ram_file ADDRESS PATH", &Parser::ram_file},
    {"device", 3, 0, "device BUS:DEV.FN KIND [KEY=VALUE...]", &Parser::device_line},
    {"local", 4, 4, "local BUS:DEV.FN BASE SIZE", &Parser::local},
    {"eeprom", 4, 0, "eeprom BUS:DEV.FN INDEX WORD...", &Parser::eeprom},
    {"lcr", 4, 0, "lcr BUS:DEV.FN OFFSET DWORD...", &Parser::lcr},
    {"config", 4, 0, "config BUS:DEV.FN OFFSET HEXBYTE...", &Parser::config},
    {"wmask", 4, 0, "wmask BUS:DEV.FN OFFSET HEXBYTE...", &Parser::wmask},
    {"root", 2, 2, "root BUS (1 to 255)", &Parser::root},
    {"fault", 2, 0, "fault NAME", &Parser::fault},
};

bool Parser::statement(const Words& w) {
    for (const LineKind& k : LINE_KINDS) {
        if (w[0] != k.keyword) continue;
        if (w.size() < k.min_words || (k.max_words != 0 && w.size() > k.max_words))
            return fail(std::string("usage: ") + k.usage);
        return (this->*k.read)(w);
    }
    return fail("unknown statement '" + shown_token(w[0]) + "'");
}

}  // namespace

// Fills *text with the first max bytes at most, and a longer file is cut without an error. A
// caller that has to notice a file that is too long asks for one byte more than it accepts and
// looks at the size.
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
    // errno is saved at once, since fclose may change it before the message is made.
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
    Words w = split(l);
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
    // A dump from lspci takes a parser of its own. Otherwise the lines are counted from 1, and the
    // first bad one ends the parse.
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
    // Counts the devices with a function 0 that the description already placed, since the target
    // is a total for the whole machine.
    int present = 0;
    for (int b = 0; b < 256; b++)
        if (PciBus* pb = m.described_bus(b))
            for (int dev = 0; dev < 32; dev++)
                if (pb->fn[dev << 3]) present++;
    int dev0 = 31;
    // Each turn adds a bridge and 30 devices, 31 in all. Starting from 4, the count goes 35, 66,
    // 97, 128 and the loop ends. Bridges take free device numbers on bus 0 from 31 downwards;
    // device 0 is not used.
    while (present <= 110) {
        while (dev0 > 0 && m.described_bus(0)->fn[dev0 << 3]) dev0--;
        if (dev0 == 0 || next_bus > 255) { *error = "no room for the many_devices fault"; return false; }
        DeviceLine bl;
        bl.kind = "pcibridge";
        bl.options = {{"vendor", "0x7e11"}, {"device", "0x0b01"}};
        auto br = (*bridge)(bl, error);
        // The plain pointer is taken before the function is moved into the machine, because
        // set_bridge_child needs it afterwards.
        PciFunction* brp = br.get();
        m.add_function(0, dev0, 0, std::move(br));
        m.set_bridge_child(brp, next_bus);
        present++;
        for (int dev = 0; dev < 30; dev++) {
            DeviceLine pl;
            pl.kind = "plain";
            // The running count makes each device ID differ: with present at 5 it is 0x105, passed
            // as the decimal text "261".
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

// The buses a description names: the root buses, and for each secondary
// bus the line of the bridge that leads to it and that bridge's own bus.
struct BusPlan {
    bool root[256] = {};
    int bridge_line[256] = {};
    int parent_bus[256] = {};
};

// Failures while building say the line of the description they are about.
struct BuildError {
    const std::string& name;
    std::string* error;
    bool at(int line, const std::string& what) {
        *error = at_line(name, line, what);
        return false;
    }
};

void add_roots(const Description& d, PcMachine& m, BusPlan* plan) {
    plan->root[0] = true;
    for (const auto& r : d.roots) {
        plan->root[r.bus] = true;
        m.add_root(r.bus);
    }
}

// Bridges first need their secondary buses known, so check them all before
// any function lands on a bus.
bool plan_bridges(const Description& d, BusPlan* plan, BuildError& err) {
    for (const auto& x : d.devices) {
        if (!x.d.options.count("secondary")) continue;
        uint32_t sec;
        if (!parse_u32(x.d.options.at("secondary"), &sec) || sec == 0 || sec > 255)
            return err.at(x.line, "bad secondary '" + shown_token(x.d.options.at("secondary")) + "'");
        if (int(sec) <= x.d.bus)
            return err.at(x.line, "a bridge's secondary bus must be above its own bus");
        if (plan->bridge_line[sec] || plan->root[sec])
            return err.at(x.line, "bus " + std::to_string(sec) +
                                      (plan->root[sec] ? " is a root bus" : " has two bridges"));
        plan->bridge_line[sec] = x.line;
        plan->parent_bus[sec] = x.d.bus;
    }
    return true;
}

// Secondary buses lie above their bridge's bus, so every parent's depth is
// known before its children's.
bool check_bridge_depth(const BusPlan& plan, BuildError& err) {
    int depth[256] = {};
    for (int b = 1; b < 256; b++) {
        if (!plan.bridge_line[b]) continue;
        depth[b] = depth[plan.parent_bus[b]] + 1;
        if (depth[b] > MAX_BRIDGE_DEPTH)
            return err.at(plan.bridge_line[b], "bridges nested more than " + std::to_string(MAX_BRIDGE_DEPTH) +
                                                   " deep: bus " + std::to_string(b) + " cannot be reached");
    }
    return true;
}

// Each device line made into its function and put on its bus; bridges are
// joined to their secondary buses once every function is in place.
bool add_functions(const Description& d, const BusPlan& plan, PcMachine& m, BuildError& err) {
    std::vector<std::pair<PciFunction*, int>> bridges;
    for (const auto& x : d.devices) {
        if (!plan.root[x.d.bus] && !plan.bridge_line[x.d.bus])
            return err.at(x.line, "no bridge leads to bus " + std::to_string(x.d.bus));
        const DeviceFactory* make = find_device_kind(x.d.kind);
        if (!make) return err.at(x.line, "unknown device kind '" + shown_token(x.d.kind) + "'");
        std::string what;
        std::unique_ptr<PciFunction> f = (*make)(x.d, &what);
        if (!f) return err.at(x.line, what.empty() ? "cannot make the " + x.d.kind : what);
        f->give(x.d);
        if (f->given(cfg::HEADER_TYPE) && (x.d.config[cfg::HEADER_TYPE] & 0x7F) != f->header_type()) {
            char text[80];
            std::snprintf(text, sizeof text, "header type 0x%02x does not fit the kind ",
                          unsigned(x.d.config[cfg::HEADER_TYPE]));
            return err.at(x.line, text + x.d.kind);
        }
        bool has_sec = x.d.options.count("secondary") != 0;
        // A bridge whose bus numbers are given may lead to no bus of the description.
        if (f->has_secondary_bus() != has_sec && !(f->has_secondary_bus() && f->given(cfg::SECONDARY_BUS)))
            return err.at(x.line, has_sec ? "secondary= on a device that is no bridge"
                                          : "a bridge needs secondary=");
        if (has_sec) bridges.push_back({f.get(), int(std::stoul(x.d.options.at("secondary"), nullptr, 0))});
        m.add_function(x.d.bus, x.d.dev, x.d.fn, std::move(f));
    }
    for (auto& [f, sec] : bridges) m.set_bridge_child(f, sec);
    return true;
}

// A device with more than one function says so in every header whose
// header type the description leaves to the machine.
void mark_multi_function_devices(PcMachine& m) {
    for (int b = 0; b < 256; b++) {
        PciBus* pb = m.described_bus(b);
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
}

// The firmware numbers buses as the description does; a tree whose numbers
// are not contiguous below each bridge would send configuration cycles to
// the wrong bus.
bool check_bus_numbers(PcMachine& m, const BusPlan& plan, BuildError& err) {
    for (int b = 1; b < 256; b++)
        if (m.has_bus(b) && m.route_bus(b) != m.described_bus(b))
            return err.at(plan.bridge_line[b], "the buses behind a bridge must be numbered in a row");
    return true;
}

// RAM contents come last: the description may overwrite what the firmware
// put in low memory.
bool load_ram_contents(const Description& d, PcMachine& m, BuildError& err) {
    for (const auto& rb : d.ram_bytes) {
        std::string what;
        if (rb.path.empty()) std::copy(rb.bytes.begin(), rb.bytes.end(), m.ram_host(rb.addr));
        else if (!load_ram_file(m, rb, &what)) return err.at(rb.line, what);
    }
    return true;
}

}  // namespace

std::unique_ptr<Machine> build_from(const Description& d, const std::string& name,
                                    const Faults* preset, std::string* error) {
    register_basic_device_kinds();
    BuildError err{name, error};
    auto m = std::make_unique<PcMachine>(d.ram_size);
    m->faults() = preset ? *preset : d.faults;
    BusPlan plan;
    add_roots(d, *m, &plan);
    if (!plan_bridges(d, &plan, err) || !check_bridge_depth(plan, err) || !add_functions(d, plan, *m, err))
        return nullptr;
    if (m->faults().many_devices && !add_many_devices(*m, error)) {
        err.at(0, *error);
        return nullptr;
    }
    mark_multi_function_devices(*m);
    m->power_on();
    if (!check_bus_numbers(*m, plan, err) || !load_ram_contents(d, *m, err)) return nullptr;
    return m;
}

std::unique_ptr<Machine> build_machine(const std::string& text, const std::string& name,
                                       std::string* error) {
    std::string dir;
    size_t slash = name.rfind('/');
    // "cfg/m.txt" gives "cfg" and "/m.txt" gives "/", since cutting at position 0 would lose the
    // root directory. Without a slash dir stays empty and relative names are left as they are.
    if (slash != std::string::npos) dir = name.substr(0, slash == 0 ? 1 : slash);
    Description d;
    std::string local_error;
    // error may be null for a caller that wants no message; the functions below write through the
    // pointer unchecked, so they get a local string instead.
    std::string* e = error ? error : &local_error;
    if (!parse_description(text, name, dir, &d, e)) return nullptr;
    return build_from(d, name, nullptr, e);
}

}  // namespace sim
