// An lspci dump as a machine description.  What lspci -x, -xxx or -xxxx
// prints (with or without -v/-vv text, with or without domain numbers) is a
// list of functions, each a line "[DDDD:]BB:DD.F text" and rows
// "OFS: xx xx ..." of its configuration bytes.  Each function becomes a
// device line whose bytes are all given: the firmware keeps them, so the
// simulated PC shows the very bytes of the dump.
//
// What the bytes do not say:
// - the kind: a function with a Zelkor chip's identifiers is that chip
//   model, with the default machine's board for it: its local memory unless
//   the file has local lines for it, its EEPROM unless eeprom lines; others are
//   plain devices, PCI-to-PCI bridges or CardBus bridges by header type;
// - BAR and ROM sizes: from the "[size=...]" of the -v text where it is
//   there, else inferred from the address (see infer_size);
// - root buses: a bus with functions that no bridge of the dump leads to.
// Lines that are none of these, outside the indented -v text, are
// statements of the description format (ram, local, eeprom, lcr, fault, ...).
#include <algorithm>
#include <cstdio>
#include <vector>

#include "kavrin/zelkor_ids.h"
#include "platform/sim/description.h"
#include "platform/sim/shown_token.h"

namespace sim {

namespace {

// Sizes of BARs that are unassigned and have no size in the text.
constexpr uint64_t UNASSIGNED_MEM_SIZE = 0x1000, UNASSIGNED_IO_SIZE = 16;

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// n hexadecimal digits at s[at]; -1 when they are not there.
long hex_at(const std::string& s, size_t at, size_t n) {
    if (at + n > s.size()) return -1;
    long v = 0;
    for (size_t i = 0; i < n; i++) {
        int d = hex_digit(s[at + i]);
        if (d < 0) return -1;
        v = v * 16 + d;
    }
    return v;
}

struct Site {
    long domain = 0, bus = 0, dev = 0, fn = 0;
};

// "[DDDD:]BB:DD.F" at the start of the line, then a blank or the end.
bool site_line(const std::string& l, Site* s) {
    for (size_t domain_digits : {size_t(0), size_t(4), size_t(5)}) {
        size_t at = 0;
        Site x;
        if (domain_digits) {
            x.domain = hex_at(l, 0, domain_digits);
            if (x.domain < 0 || l.size() <= domain_digits || l[domain_digits] != ':') continue;
            at = domain_digits + 1;
        }
        x.bus = hex_at(l, at, 2);
        x.dev = hex_at(l, at + 3, 2);
        x.fn = hex_at(l, at + 6, 1);
        if (x.bus < 0 || x.dev < 0 || x.fn < 0 || l[at + 2] != ':' || l[at + 5] != '.') continue;
        if (l.size() > at + 7 && l[at + 7] != ' ') continue;
        *s = x;
        return true;
    }
    return false;
}

// "OFS:" with two or three hexadecimal digits at the start of the line.
bool row_line(const std::string& l, long* offset) {
    for (size_t n : {size_t(2), size_t(3)}) {
        long v = hex_at(l, 0, n);
        if (v >= 0 && l.size() > n && l[n] == ':' && (l.size() == n + 1 || l[n + 1] == ' ')) {
            *offset = v;
            return true;
        }
    }
    return false;
}

// One "Memory at", "I/O ports at" or "Expansion ROM at" line of the -v text.
struct Region {
    int line = 0;
    int index = -1;  // "Region N:" (-vv), else -1
    bool rom = false, io = false;
    bool unassigned = false;  // "at <unassigned>"
    uint64_t size = 0;        // 0 when the text gives none
};

struct Function {
    size_t device;  // index into Description::devices
    int next_row = 0;
    std::vector<Region> regions;
};

// A BAR as its register shows it.
struct Bar {
    int index;
    bool io, is64, prefetchable;
    uint64_t address;
    uint64_t size = 0;
};

std::string site_name(const DeviceLine& d) {
    char b[16];
    std::snprintf(b, sizeof b, "%02x:%02x.%x", d.bus, d.dev, d.fn);
    return b;
}

uint32_t dword(const DeviceLine& d, int reg) {
    uint32_t v = 0;
    for (int i = 0; i < 4; i++) v |= uint32_t(uint8_t(d.config[reg + i])) << (8 * i);
    return v;
}

// Calls f with each line of text, as std::getline gives them (a last line
// without its line end too), into one string that keeps its storage.
template <typename F>
bool each_line(const std::string& text, F f) {
    std::string l;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        l.assign(text, at, end - at);
        at = end + 1;
        if (!f(l)) return false;
    }
    return true;
}

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The size of a BAR whose text gives none: the largest power of two that
// divides its address, no larger than the distance to the next BAR of the
// same space above it (of any function), at most 256 bytes for I/O and
// inside the 32-bit bus for a 32-bit BAR; the least size of the kind when
// that leaves less.  An unassigned BAR is 4K of memory or 16 ports.
uint64_t infer_size(uint64_t address, bool io, bool wide, uint64_t least,
                    const std::vector<uint64_t>& bases) {
    if (address == 0) return io ? UNASSIGNED_IO_SIZE : std::max(UNASSIGNED_MEM_SIZE, least);
    uint64_t size = address & (~address + 1);
    uint64_t limit = io ? 0x10000 : wide ? ~0ull : 0x100000000ull;
    // bases is sorted: the next one above the address is the only candidate.
    auto next = std::upper_bound(bases.begin(), bases.end(), address);
    if (next != bases.end() && *next - address < limit - address) limit = *next;
    while (size > 1 && size > limit - address) size >>= 1;
    if (io) size = std::min<uint64_t>(size, 256);
    return std::max(size, least);
}

struct DumpReader {
    const std::string& name;
    const std::string& base_dir;
    Description* d;
    std::string* error;
    std::vector<Function> functions;
    Function* current = nullptr;  // null between functions
    Function skipped{};           // rows of a function of another domain go here
    int line = 0;
    // The sites of d->devices[0, known_sites), by bus << 8 | dev << 3 | fn.
    std::vector<bool> site_taken = std::vector<bool>(1 << 16);
    size_t known_sites = 0;

    bool fail(int at, const std::string& what) {
        *error = name + ":" + std::to_string(at) + ": " + what;
        return false;
    }

    bool header(const Site& s) {
        if (s.domain != 0) {  // one configuration space: domain 0's
            skipped = Function{};  // its rows start again at offset 0
            current = &skipped;
            return true;
        }
        char text[40];
        std::snprintf(text, sizeof text, "%02lx:%02lx.%lx", s.bus, s.dev, s.fn);
        if (s.dev > 0x1F || s.fn > 7) return fail(line, std::string("bad function address '") + text + "'");
        // Statement lines may have added devices since the last function.
        for (; known_sites < d->devices.size(); known_sites++) {
            const DeviceLine& x = d->devices[known_sites].d;
            if (x.bus >= 0 && x.bus < 256 && x.dev >= 0 && x.dev < 32 && x.fn >= 0 && x.fn < 8)
                site_taken[size_t(x.bus << 8 | x.dev << 3 | x.fn)] = true;
        }
        if (s.bus < 256 && site_taken[size_t(s.bus << 8 | s.dev << 3 | s.fn)])
            return fail(line, std::string("a second function at ") + text);
        Description::Device x{line, {}, {}};
        x.d.bus = int(s.bus), x.d.dev = int(s.dev), x.d.fn = int(s.fn);
        x.d.base_dir = base_dir;
        x.d.config.assign(cfg::SPACE, -1);  // grown for the rows of an extended space
        d->devices.push_back(std::move(x));
        functions.push_back(Function{d->devices.size() - 1, 0, {}});
        current = &functions.back();
        return true;
    }

    bool row(const std::string& l, long offset) {
        if (!current) return fail(line, "configuration bytes outside a function (its 'BB:DD.F' line first)");
        if (offset != current->next_row) {
            char text[80];
            std::snprintf(text, sizeof text, "expected the row of offset %x, found %lx", current->next_row,
                          offset);
            return fail(line, text);
        }
        if (offset + 16 > cfg::EXTENDED_SPACE) return fail(line, "configuration bytes beyond byte 0xfff");
        std::vector<int16_t>* config = current == &skipped ? nullptr : &d->devices[current->device].d.config;
        if (config && config->size() < size_t(offset + 16)) config->resize(cfg::EXTENDED_SPACE, -1);
        int n = 0;
        // The words after the colon, split at blanks.
        for (size_t at = l.find(':') + 1;; n++) {
            while (at < l.size() && blank(l[at])) at++;
            if (at == l.size()) break;
            size_t end = at;
            while (end < l.size() && !blank(l[end])) end++;
            long b = end - at == 2 ? hex_at(l, at, 2) : -1;
            if (b < 0)
                return fail(line, "bad byte '" + shown_token(l.substr(at, end - at)) + "' (two hexadecimal digits)");
            if (n == 16) return fail(line, "more than 16 bytes in a row");
            if (config) (*config)[offset + n] = int16_t(b);
            at = end;
        }
        if (n != 16) return fail(line, "a row of " + std::to_string(n) + " bytes (16 expected)");
        current->next_row += 16;
        return true;
    }

    // The -v text: the lines of BARs and the ROM, for their sizes.
    bool text(const std::string& l) {
        if (!current || current == &skipped || l[0] != '\t' || l.size() < 2 || l[1] == '\t') return true;
        std::string t = l.substr(1);
        Region r;
        r.line = line;
        int index = -1, used = 0;
        if (std::sscanf(t.c_str(), "Region %d: %n", &index, &used) == 1 && used > 0) {
            if (index < 0 || index > 5) return fail(line, "bad region number " + std::to_string(index));
            r.index = index;
            t = t.substr(size_t(used));
        }
        if (t.rfind("Memory at ", 0) == 0) r.io = false;
        else if (t.rfind("I/O ports at ", 0) == 0) r.io = true;
        else if (t.rfind("Expansion ROM at ", 0) == 0 && r.index < 0) r.rom = true;
        else return true;
        r.unassigned = t.find(" at <unassigned>") != std::string::npos;
        size_t at = t.find("[size=");
        if (at != std::string::npos) {
            size_t end = t.find(']', at);
            std::string v = t.substr(at + 6, end == std::string::npos ? std::string::npos : end - at - 6);
            if (end == std::string::npos || !parse_size(v, &r.size) || r.size == 0 ||
                (r.size & (r.size - 1)) != 0)
                return fail(line, "bad size '" + shown_token(v) + "' (a power of two with K, M, G or T)");
        }
        current->regions.push_back(r);
        return true;
    }

    // The BARs of a function as its registers show them, with the sizes of
    // its region lines.  -vv names each region's register; -v lists them in
    // register order: every register that is not 0, and a register of 0
    // whose size the kernel knew, as "at <unassigned>".
    bool bars(const DeviceLine& x, const Function& f, int count, std::vector<Bar>* out) {
        auto reg = [&](int i) {
            uint32_t v = dword(x, cfg::BAR0 + 4 * i);
            return v == 0xFFFFFFFFu ? 0 : v;
        };
        auto wide = [&](int i, uint32_t v) { return !(v & 1) && ((v >> 1) & 3) == 2 && i + 1 < count; };
        // The registers after i that -v lists without a doubt.
        auto listed_after = [&](int i) {
            size_t n = 0;
            for (int j = i + 1; j < count; j++)
                if (uint32_t v = reg(j)) n++, j += wide(j, v);
            return n;
        };
        std::vector<const Region*> in_order;
        for (const Region& r : f.regions)
            if (!r.rom && r.index < 0) in_order.push_back(&r);
        size_t next = 0;
        for (int i = 0; i < count; i++) {
            const uint32_t v = reg(i);
            const Region* region = nullptr;
            for (const Region& r : f.regions)
                if (r.index == i) region = &r;
            if (!region && next < in_order.size() &&
                (v != 0 || (in_order[next]->unassigned && in_order.size() - next > listed_after(i))))
                region = in_order[next++];
            if (v == 0 && !region) continue;
            // A register of 0 that the text lists (a legacy-mode IDE
            // function's ports, a BAR the kernel left unassigned): the text
            // says which space.
            Bar b{i, v == 0 ? region->io : (v & 1) != 0, false, (v & 8) != 0, 0};
            b.is64 = !b.io && wide(i, v);
            b.address = b.io ? (v & ~3u) : (v & ~0xFu);
            if (b.is64) b.address |= uint64_t(dword(x, cfg::BAR0 + 4 * i + 4)) << 32;
            // A region line of another space is one the registers do not show.
            if (region && b.io == region->io && region->size != 0) {
                if (b.io && region->size > 256)
                    return fail(region->line, "an I/O region larger than 256 bytes");
                if (!b.io && !b.is64 && region->size > 0x80000000u)
                    return fail(region->line, "a 32-bit memory region larger than 2G");
                b.size = std::max<uint64_t>(region->size, b.io ? 4 : 16);
            }
            out->push_back(b);
            if (b.is64) i++;
        }
        return true;
    }

    // Kinds, BAR options and root buses, once every line is read.
    bool finish() {
        Description defaults;
        std::string ignored;
        parse_description(default_machine_text(), "(default machine)", "", &defaults, &ignored);
        std::vector<std::vector<Bar>> all(functions.size());
        std::vector<uint64_t> mem_bases, io_bases;
        for (size_t k = 0; k < functions.size(); k++) {
            Description::Device& x = d->devices[functions[k].device];
            for (int r = 0; r < 64; r++)
                if (x.d.config[r] < 0)
                    return fail(x.line, "fewer than 64 configuration bytes for " + site_name(x.d));
            int type = x.d.config[cfg::HEADER_TYPE] & 0x7F;
            if (type > 2) {
                char t[64];
                std::snprintf(t, sizeof t, "header type 0x%02x of %s is not modelled", unsigned(type),
                              site_name(x.d).c_str());
                return fail(x.line, t);
            }
            if (!bars(x.d, functions[k], type == 0 ? 6 : type == 1 ? 2 : 1, &all[k])) return false;
            for (const Bar& b : all[k])
                if (b.address) (b.io ? io_bases : mem_bases).push_back(b.address);
            int rom = type == 0 ? cfg::ROM : type == 1 ? cfg::BRIDGE_ROM : 0;
            if (rom && (dword(x.d, rom) & ~0x7FFu)) mem_bases.push_back(dword(x.d, rom) & ~0x7FFu);
        }
        std::sort(mem_bases.begin(), mem_bases.end());
        std::sort(io_bases.begin(), io_bases.end());
        bool leads_to[256] = {};
        for (size_t k = 0; k < functions.size(); k++) {
            Description::Device& x = d->devices[functions[k].device];
            uint16_t vendor = uint16_t(dword(x.d, 0)), device = uint16_t(dword(x.d, 0) >> 16);
            int type = x.d.config[cfg::HEADER_TYPE] & 0x7F;
            if (vendor == 0xFFFF) return fail(x.line, "no function answers at " + site_name(x.d));
            bool chip = device == DEVICE_ID_TESSEL_CFG || device == DEVICE_ID_PARVEL_CFG;
            if (vendor == VENDOR_ID && chip && type == 0) {
                // The chip's own BARs; the revision tells the Tessel variants apart.
                x.d.kind = device == DEVICE_ID_PARVEL_CFG ? "parvel"
                           : x.d.config[0x08] == 4       ? "tesselsd"
                                                         : "tesselr3";
                // Each part the file does not give is the default board's:
                // a copy that carries the EEPROM still has board memory.
                for (const auto& b : defaults.devices)
                    if (b.d.kind == x.d.kind) {
                        if (x.d.local_memory.empty()) x.d.local_memory = b.d.local_memory;
                        if (!x.d.eeprom_given) {
                            std::copy(std::begin(b.d.eeprom), std::end(b.d.eeprom), x.d.eeprom);
                            x.d.eeprom_given = b.d.eeprom_given;
                        }
                        break;
                    }
                continue;
            }
            x.d.kind = type == 0 ? "plain" : type == 1 ? "pcibridge" : "cardbus";
            char id[16];
            std::snprintf(id, sizeof id, "0x%04x", vendor);
            x.d.options["vendor"] = id;
            std::snprintf(id, sizeof id, "0x%04x", device);
            x.d.options["device"] = id;
            for (Bar& b : all[k]) {
                if (!b.size)
                    b.size = infer_size(b.address, b.io, b.is64, b.io ? 4 : 16, b.io ? io_bases : mem_bases);
                std::string t = b.io ? "io" : b.prefetchable ? "pmem" : "mem";
                if (b.is64) t += "64";
                x.d.options["bar" + std::to_string(b.index)] = t + ":" + std::to_string(b.size);
            }
            int rom = type == 0 ? cfg::ROM : type == 1 ? cfg::BRIDGE_ROM : 0;
            uint64_t rom_size = 0;
            for (const Region& r : functions[k].regions)
                if (r.rom) rom_size = r.size;
            uint32_t rom_value = rom ? dword(x.d, rom) : 0;
            if (rom && !rom_size && (rom_value & ~0x7FFu))
                rom_size = infer_size(rom_value & ~0x7FFu, false, false, 0x800, mem_bases);
            if (rom && rom_size) {
                if (rom_size > 0x80000000u) return fail(x.line, "an expansion ROM larger than 2G");
                x.d.options["rom"] = std::to_string(std::max<uint64_t>(rom_size, 0x800));
            }
            int secondary = x.d.config[cfg::SECONDARY_BUS];
            if (type != 0 && secondary > x.d.bus && !leads_to[secondary]) {
                x.d.options["secondary"] = std::to_string(secondary);
                leads_to[secondary] = true;
            }
        }
        // Buses that no bridge of the dump leads to have host bridges of their own.
        bool root[256] = {};
        for (const auto& r : d->roots) root[r.bus] = true;
        for (const Function& f : functions) {
            const Description::Device& x = d->devices[f.device];
            if (x.d.bus != 0 && !leads_to[x.d.bus] && !root[x.d.bus]) {
                root[x.d.bus] = true;
                d->roots.push_back({x.d.bus, x.line});
            }
        }
        return true;
    }
};

}  // namespace

bool is_lspci_dump(const std::string& text) {
    Site s;
    return !each_line(text, [&](const std::string& l) { return !site_line(l, &s); });
}

bool parse_lspci_dump(const std::string& text, const std::string& name, const std::string& base_dir,
                      Description* out, std::string* error) {
    DumpReader r{name, base_dir, out, error, {}};
    // Functions are pointed at while lines are read: no reallocation.
    size_t sites = 0;
    {
        Site s;
        each_line(text, [&](const std::string& l) { return sites += site_line(l, &s), true; });
    }
    r.functions.reserve(sites);
    const bool read = each_line(text, [&](std::string& l) {
        r.line++;
        if (!l.empty() && l.back() == '\r') l.pop_back();
        Site s;
        long offset;
        if (l.find_first_not_of(" \t") == std::string::npos) {
            r.current = nullptr;
        } else if (site_line(l, &s)) {
            if (!r.header(s)) return false;
        } else if (row_line(l, &offset)) {
            if (!r.row(l, offset)) return false;
        } else if (l[0] == '\t' || l[0] == ' ') {
            if (!r.text(l)) return false;
        } else if (!parse_statement(l, r.line, name, base_dir, out, error)) {
            return false;
        }
        return true;
    });
    return read && r.finish() && finish_description(name, out, error);
}

}  // namespace sim
