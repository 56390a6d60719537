// The device kinds that are not bridge chips of the maker: "plain", any
// function with given identifiers, class code and BARs backed by scratch
// registers, "pcibridge", a PCI-to-PCI bridge, and "cardbus", a CardBus
// bridge.
#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <vector>

#include "platform/sim/pci_function.h"
#include "platform/sim/shown_token.h"

namespace sim {

namespace {

// What a plain device's BAR answers: bytes that hold what was written.  Only
// the first MAX_BACKED bytes are kept; above them reads give 0.
class ScratchRegion final : public Region {
public:
    static constexpr uint32_t MAX_BACKED = 1u << 20;
    explicit ScratchRegion(uint32_t size) : size_(size < MAX_BACKED ? size : MAX_BACKED) {}
    uint32_t read(uint32_t offset, int width) override {
        uint32_t v = 0;
        if (bytes_.empty()) return v;  // nothing written yet: all zeros
        for (int i = 0; i < width; i++)
            if (offset + i < size_) v |= uint32_t(bytes_[offset + i]) << (8 * i);
        return v;
    }
    void write(uint32_t offset, uint32_t value, int width) override {
        // The bytes are made at the first write: a machine of a thousand
        // functions copied from a real PC then starts without zeroing a BAR's
        // worth of memory for each.
        if (bytes_.empty()) bytes_.assign(size_, 0);
        for (int i = 0; i < width; i++)
            if (offset + i < size_) bytes_[offset + i] = uint8_t(value >> (8 * i));
    }

private:
    uint32_t size_;
    std::vector<uint8_t> bytes_;
};

// A plain device's and a bridge's BARs hold what is written to them.
class BackedFunction : public PciFunction {
protected:
    // The header of a function that stands for any PCI 2.3 function (one
    // copied from a real PC among them): its COMMAND register also has the
    // interrupt disable bit.
    void init_generic_header(uint16_t vendor, uint16_t device, uint32_t class_code, uint8_t revision) {
        init_header(vendor, device, class_code, revision);
        wmask_[cfg::COMMAND + 1] |= 0x04;
    }

public:
    void add_bar(int i, BarDesc d) {
        set_bar(i, d);
        uint64_t backed = std::min<uint64_t>(bar(i).size, ScratchRegion::MAX_BACKED);
        regions_[i] = std::make_unique<ScratchRegion>(uint32_t(backed));
    }
    void add_rom(uint32_t size) { set_rom(size); }
    void set_int_pin(uint8_t pin) { cfg_[cfg::INT_PIN] = pin; }
    Region* bar_region(int i) override { return regions_[i].get(); }

private:
    std::unique_ptr<ScratchRegion> regions_[6];
};

class PlainDevice final : public BackedFunction {
public:
    PlainDevice(uint16_t vendor, uint16_t device, uint32_t class_code, uint8_t revision) {
        init_generic_header(vendor, device, class_code, revision);
    }
    void set_subsystem(uint16_t vendor, uint16_t id) {
        set_cfg_raw(cfg::SUBSYS, uint32_t(id) << 16 | vendor, 4);
    }
};

// A PCI-to-PCI bridge: the type 1 header's bus numbers, windows and bridge
// control are writable, as the PCI rules have them.
class PciBridge final : public BackedFunction {
public:
    PciBridge(uint16_t vendor, uint16_t device, uint32_t class_code, uint8_t revision) {
        init_generic_header(vendor, device, class_code, revision);
        cfg_[cfg::HEADER_TYPE] = 0x01;
        set_wmask(cfg::PRIMARY_BUS, 0xFFFFFF, 3);  // primary, secondary, subordinate
        set_wmask(0x1B, 0xFF, 1);                  // secondary latency timer
        set_wmask(0x1C, 0xF0F0, 2);                // I/O base and limit
        set_w1c(0x1E, 0xF900, 2);                  // secondary status
        set_wmask(0x20, 0xFFF0FFF0, 4);            // memory base and limit
        set_wmask(0x24, 0xFFF0FFF0, 4);            // prefetchable base and limit
        set_wmask(0x3E, 0x0FFF, 2);                // bridge control
        follow_given_bytes();
    }

private:
    // The upper halves of the prefetchable window (0x28, 0x2C) and of the
    // I/O window (0x30) exist only where the low nibble of the base register
    // says so (1: 64-bit prefetchable memory, 32-bit I/O); otherwise they are
    // read-only zero.  The nibbles are read-only, so they are known once the
    // given bytes are laid.
    void follow_given_bytes() override {
        const uint32_t wide_memory = (cfg_[0x24] & 0xF) == 1 ? 0xFFFFFFFF : 0;
        set_wmask(0x28, wide_memory, 4);
        set_wmask(0x2C, wide_memory, 4);
        set_wmask(0x30, (cfg_[0x1C] & 0xF) == 1 ? 0xFFFFFFFF : 0, 4);
    }
};

// A CardBus bridge (header type 2): its socket registers behind BAR0, bus
// numbers, the two memory and two I/O windows, bridge control and the
// legacy-mode base writable.
class CardBusBridge final : public BackedFunction {
public:
    CardBusBridge(uint16_t vendor, uint16_t device, uint32_t class_code, uint8_t revision) {
        init_generic_header(vendor, device, class_code, revision);
        cfg_[cfg::HEADER_TYPE] = 0x02;
        set_w1c(0x16, 0xF900, 2);                   // secondary status
        set_wmask(cfg::PRIMARY_BUS, 0xFFFFFFFF, 4);  // bus numbers, CardBus latency timer
        for (uint8_t r = 0x1C; r < 0x2C; r += 4) set_wmask(r, 0xFFFFF000, 4);  // memory windows
        for (uint8_t r = 0x2C; r < 0x3C; r += 4) set_wmask(r, 0xFFFFFFFC, 4);  // I/O windows
        set_wmask(0x3E, 0x07FF, 2);                 // bridge control
        set_wmask(0x44, 0xFFFFFFFF, 4);             // 16-bit legacy-mode base
    }
};

// An optional identifier: absent leaves *out as it was.
bool opt_id(const DeviceLine& l, const char* key, uint32_t max, uint32_t* out, std::string* error) {
    if (!option_u32(l.options, key, out) || *out > max) {
        *error = std::string("bad ") + key + " '" + shown_token(l.options.at(key)) + "'";
        return false;
    }
    return true;
}

bool need_id(const DeviceLine& l, const char* key, uint32_t max, uint32_t* out, std::string* error) {
    if (!l.options.count(key)) { *error = std::string("missing ") + key + "="; return false; }
    return opt_id(l, key, max, out, error);
}

// A key these kinds do not know (a misspelt one, bar6=, Bar0=) is refused, as
// the bridge chips refuse theirs, rather than giving a device without it.
// secondary= is the builder's, which checks it against the kind.
bool known_options(const DeviceLine& l, std::initializer_list<const char*> own, std::string* error) {
    static const char* const shared[] = {"vendor", "device", "class", "revision", "int_pin", "int_line",
                                         "bar0", "bar1", "bar2", "bar3", "bar4", "bar5", "rom", "secondary"};
    for (const auto& [key, value] : l.options) {
        bool known = std::find(std::begin(shared), std::end(shared), key) != std::end(shared) ||
                     std::find(own.begin(), own.end(), key) != own.end();
        if (!known) {
            *error = "unknown option '" + shown_token(key) + "' for " + l.kind;
            return false;
        }
    }
    return true;
}

bool power_of_two(uint64_t v) { return v != 0 && (v & (v - 1)) == 0; }

// "TYPE:SIZE[@ADDRESS]": TYPE mem, pmem (prefetchable), mem64, pmem64 or io,
// SIZE a power of two, ADDRESS where the BAR is kept (the firmware assigns
// a BAR given without one).
bool parse_bar(const std::string& text, BarDesc* d, bool* kept, uint64_t* address) {
    size_t colon = text.find(':');
    if (colon == std::string::npos) return false;
    std::string type = text.substr(0, colon), rest = text.substr(colon + 1);
    size_t at = rest.find('@');
    *kept = at != std::string::npos;
    *address = 0;
    if (*kept) {
        if (!parse_size(rest.substr(at + 1), address)) return false;
        rest = rest.substr(0, at);
    }
    uint64_t size = 0;
    if (!parse_size(rest, &size) || !power_of_two(size)) return false;
    bool mem64 = type == "mem64" || type == "pmem64";
    if (type == "mem" || type == "pmem" || mem64) {
        if (size < 16 || (!mem64 && (size > 0x80000000u || *address > 0xFFFFFFFFu))) return false;
        *d = BarDesc{BarDesc::Mem, size, type[0] == 'p', mem64};
    } else if (type == "io") {
        if (size < 4 || size > 256 || *address > 0xFFFFFFFFu) return false;
        *d = BarDesc{BarDesc::Io, size, false, false};
    } else {
        return false;
    }
    return (*address & (size - 1)) == 0;
}

// The options that plain devices and both bridges share: int_pin=, int_line=,
// bar0= up to the header's last BAR, rom=SIZE[@ADDRESS].  A kept BAR or ROM
// address becomes given configuration bytes, so the firmware leaves it.
bool apply_common(BackedFunction* f, const DeviceLine& l, DeviceLine* given, std::string* error) {
    uint32_t pin = 0, line = 0;
    if (!opt_id(l, "int_pin", 4, &pin, error)) return false;
    f->set_int_pin(uint8_t(pin));
    auto put = [given](int reg, uint32_t v) {
        if (given->config.empty()) given->config.assign(cfg::EXTENDED_SPACE, -1);
        for (int i = 0; i < 4; i++) given->config[reg + i] = int16_t((v >> (8 * i)) & 0xFF);
    };
    if (l.options.count("int_line")) {
        if (!opt_id(l, "int_line", 0xFF, &line, error)) return false;
        if (given->config.empty()) given->config.assign(cfg::EXTENDED_SPACE, -1);
        given->config[cfg::INT_LINE] = int16_t(line);
    }
    for (int i = 0; i < 6; i++) {
        std::string key = "bar" + std::to_string(i);
        auto it = l.options.find(key);
        if (it == l.options.end()) continue;
        BarDesc d;
        bool kept = false;
        uint64_t address = 0;
        if (!parse_bar(it->second, &d, &kept, &address)) {
            *error = "bad " + key + " '" + shown_token(it->second) +
                     "' (TYPE:SIZE[@ADDRESS] with TYPE mem, pmem, mem64, pmem64 or io)";
            return false;
        }
        if (i + (d.is64 ? 1 : 0) >= f->bar_count()) {
            *error = key + " does not fit the header";
            return false;
        }
        f->add_bar(i, d);
        if (kept) {
            uint32_t type = f->cfg_raw(uint8_t(cfg::BAR0 + 4 * i), 4);
            put(cfg::BAR0 + 4 * i, uint32_t(address) | type);
            if (d.is64) put(cfg::BAR0 + 4 * i + 4, uint32_t(address >> 32));
        }
    }
    if (l.options.count("rom")) {
        const std::string& v = l.options.at("rom");
        std::string size_text = v.substr(0, v.find('@'));
        uint32_t size = 0, address = 0;
        bool kept = v.find('@') != std::string::npos;
        if (f->rom_reg() == 0 || !parse_u32(size_text, &size) || !power_of_two(size) || size < 0x800 ||
            (kept && (!parse_u32(v.substr(v.find('@') + 1), &address) || (address & (size - 1)) != 0))) {
            *error = "bad rom '" + shown_token(v) + "' (SIZE[@ADDRESS], a power of two of at least 2K)";
            return false;
        }
        f->add_rom(size);
        if (kept) put(f->rom_reg(), address);
    }
    return true;
}

// vendor= and device= (required), class=, revision=.
bool identifiers(const DeviceLine& l, uint32_t* vendor, uint32_t* device, uint32_t* class_code,
                 uint32_t* revision, std::string* error) {
    return need_id(l, "vendor", 0xFFFE, vendor, error) && need_id(l, "device", 0xFFFF, device, error) &&
           opt_id(l, "class", 0xFFFFFF, class_code, error) && opt_id(l, "revision", 0xFF, revision, error);
}

// Device lines of these kinds may give bytes of their own (kept BARs); the
// factory adds them to what the builder lays over at power-on.
template <typename T>
std::unique_ptr<PciFunction> finish(std::unique_ptr<T> f, const DeviceLine& l, std::string* error) {
    DeviceLine given;
    if (!apply_common(f.get(), l, &given, error)) return nullptr;
    f->give(given);
    return f;
}

std::unique_ptr<PciFunction> make_plain(const DeviceLine& l, std::string* error) {
    uint32_t vendor = 0, device = 0, class_code = 0xFF0000, revision = 0, sv = 0, sd = 0;
    if (!known_options(l, {"subsys_vendor", "subsys"}, error) ||
        !identifiers(l, &vendor, &device, &class_code, &revision, error) ||
        !opt_id(l, "subsys_vendor", 0xFFFF, &sv, error) || !opt_id(l, "subsys", 0xFFFF, &sd, error))
        return nullptr;
    auto f = std::make_unique<PlainDevice>(uint16_t(vendor), uint16_t(device), class_code,
                                           uint8_t(revision));
    f->set_subsystem(uint16_t(sv), uint16_t(sd));
    return finish(std::move(f), l, error);
}

// primary= and subordinate= are given bus numbers; secondary= names the
// description's bus behind the bridge (the builder checks it).
std::unique_ptr<PciFunction> bus_numbers(std::unique_ptr<PciFunction> f, const DeviceLine& l,
                                         std::string* error) {
    if (!f) return f;
    DeviceLine given;
    for (auto [key, reg] : {std::pair<const char*, int>{"primary", cfg::PRIMARY_BUS},
                            {"subordinate", cfg::SUBORDINATE_BUS}}) {
        uint32_t v = 0;
        if (!l.options.count(key)) continue;
        if (!opt_id(l, key, 0xFF, &v, error)) return nullptr;
        if (given.config.empty()) given.config.assign(cfg::EXTENDED_SPACE, -1);
        given.config[reg] = int16_t(v);
    }
    f->give(given);
    return f;
}

template <typename T>
std::unique_ptr<PciFunction> make_any_bridge(const DeviceLine& l, uint32_t class_code,
                                             std::string* error) {
    uint32_t vendor = 0, device = 0, revision = 0;
    if (!known_options(l, {"primary", "subordinate"}, error) ||
        !identifiers(l, &vendor, &device, &class_code, &revision, error))
        return nullptr;
    auto f = std::make_unique<T>(uint16_t(vendor), uint16_t(device), class_code, uint8_t(revision));
    return bus_numbers(finish(std::move(f), l, error), l, error);
}

std::unique_ptr<PciFunction> make_bridge(const DeviceLine& l, std::string* error) {
    return make_any_bridge<PciBridge>(l, 0x060400, error);
}

std::unique_ptr<PciFunction> make_cardbus(const DeviceLine& l, std::string* error) {
    return make_any_bridge<CardBusBridge>(l, 0x060700, error);
}

}  // namespace

// The machine builder calls this before it looks up kinds: a static
// registration here could be dropped from the archive by the linker.
void register_basic_device_kinds() {
    static const bool done = register_device_kind("plain", make_plain) &&
                             register_device_kind("pcibridge", make_bridge) &&
                             register_device_kind("cardbus", make_cardbus);
    (void)done;
}

}  // namespace sim
