// The device kinds that are not bridge chips of the maker: "plain", any
// function with given identifiers, class code and BARs backed by scratch
// registers, and "pcibridge", a PCI-to-PCI bridge.
#include <vector>

#include "platform/sim/pci_function.h"

namespace sim {

namespace {

// What a plain device's BAR answers: bytes that hold what was written.  Only
// the first MAX_BACKED bytes are kept; above them reads give 0.
class ScratchRegion final : public Region {
public:
    static constexpr uint32_t MAX_BACKED = 1u << 20;
    explicit ScratchRegion(uint32_t size) : bytes_(size < MAX_BACKED ? size : MAX_BACKED, 0) {}
    uint32_t read(uint32_t offset, int width) override {
        uint32_t v = 0;
        for (int i = 0; i < width; i++)
            if (offset + i < bytes_.size()) v |= uint32_t(bytes_[offset + i]) << (8 * i);
        return v;
    }
    void write(uint32_t offset, uint32_t value, int width) override {
        for (int i = 0; i < width; i++)
            if (offset + i < bytes_.size()) bytes_[offset + i] = uint8_t(value >> (8 * i));
    }

private:
    std::vector<uint8_t> bytes_;
};

class PlainDevice final : public PciFunction {
public:
    PlainDevice(uint16_t vendor, uint16_t device, uint32_t class_code, uint8_t revision) {
        init_header(vendor, device, class_code, revision);
    }
    void add_bar(int i, BarDesc d) {
        set_bar(i, d);
        regions_[i] = std::make_unique<ScratchRegion>(bar(i).size);
    }
    void set_subsystem(uint16_t vendor, uint16_t id) {
        set_cfg_raw(cfg::SUBSYS, uint32_t(id) << 16 | vendor, 4);
    }
    void set_int_pin(uint8_t pin) { cfg_[cfg::INT_PIN] = pin; }
    Region* bar_region(int i) override { return regions_[i].get(); }

private:
    std::unique_ptr<ScratchRegion> regions_[6];
};

class PciBridge final : public PciFunction {
public:
    PciBridge(uint16_t vendor, uint16_t device) {
        init_header(vendor, device, 0x060400, 0);
        cfg_[cfg::HEADER_TYPE] = 0x01;
        set_wmask(cfg::PRIMARY_BUS, 0xFFFFFF, 3);  // primary, secondary, subordinate
        set_wmask(0x1B, 0xFF, 1);                  // secondary latency timer
        set_wmask(0x1C, 0xF0F0, 2);                // I/O base and limit
        set_w1c(0x1E, 0xF900, 2);                  // secondary status
        set_wmask(0x20, 0xFFF0FFF0, 4);            // memory base and limit
        set_wmask(0x24, 0xFFF0FFF0, 4);            // prefetchable base and limit
        set_wmask(0x28, 0xFFFFFFFF, 4);
        set_wmask(0x2C, 0xFFFFFFFF, 4);
        set_wmask(0x30, 0xFFFFFFFF, 4);            // I/O base and limit, upper halves
        set_wmask(0x3E, 0x0FFF, 2);                // bridge control
    }
};

// An optional identifier: absent leaves *out as it was.
bool opt_id(const DeviceLine& l, const char* key, uint32_t max, uint32_t* out, std::string* error) {
    if (!option_u32(l.options, key, out) || *out > max) {
        *error = std::string("bad ") + key + " '" + l.options.at(key) + "'";
        return false;
    }
    return true;
}

bool need_id(const DeviceLine& l, const char* key, uint32_t max, uint32_t* out, std::string* error) {
    if (!l.options.count(key)) { *error = std::string("missing ") + key + "="; return false; }
    return opt_id(l, key, max, out, error);
}

// "mem:SIZE", "pmem:SIZE" (prefetchable) or "io:SIZE", SIZE a power of two.
bool parse_bar(const std::string& text, BarDesc* d) {
    size_t colon = text.find(':');
    if (colon == std::string::npos) return false;
    std::string type = text.substr(0, colon);
    uint32_t size = 0;
    if (!parse_u32(text.substr(colon + 1), &size) || size == 0 || (size & (size - 1)) != 0)
        return false;
    if (type == "mem" || type == "pmem") {
        if (size < 16) return false;
        *d = BarDesc{BarDesc::Mem, size, type == "pmem"};
    } else if (type == "io") {
        if (size < 4 || size > 256) return false;
        *d = BarDesc{BarDesc::Io, size, false};
    } else {
        return false;
    }
    return true;
}

std::unique_ptr<PciFunction> make_plain(const DeviceLine& l, std::string* error) {
    uint32_t vendor = 0, device = 0, class_code = 0xFF0000, revision = 0, sv = 0, sd = 0, pin = 0;
    if (!need_id(l, "vendor", 0xFFFE, &vendor, error) || !need_id(l, "device", 0xFFFF, &device, error) ||
        !opt_id(l, "class", 0xFFFFFF, &class_code, error) ||
        !opt_id(l, "revision", 0xFF, &revision, error) ||
        !opt_id(l, "subsys_vendor", 0xFFFF, &sv, error) || !opt_id(l, "subsys", 0xFFFF, &sd, error) ||
        !opt_id(l, "int_pin", 4, &pin, error))
        return nullptr;
    auto f = std::make_unique<PlainDevice>(uint16_t(vendor), uint16_t(device), class_code,
                                           uint8_t(revision));
    f->set_subsystem(uint16_t(sv), uint16_t(sd));
    f->set_int_pin(uint8_t(pin));
    for (int i = 0; i < 6; i++) {
        std::string key = "bar" + std::to_string(i);
        auto it = l.options.find(key);
        if (it == l.options.end()) continue;
        BarDesc d;
        if (!parse_bar(it->second, &d)) {
            *error = "bad " + key + " '" + it->second + "' (mem:SIZE, pmem:SIZE or io:SIZE)";
            return nullptr;
        }
        f->add_bar(i, d);
    }
    return f;
}

std::unique_ptr<PciFunction> make_bridge(const DeviceLine& l, std::string* error) {
    uint32_t vendor = 0, device = 0;
    if (!need_id(l, "vendor", 0xFFFE, &vendor, error) || !need_id(l, "device", 0xFFFF, &device, error))
        return nullptr;
    return std::make_unique<PciBridge>(uint16_t(vendor), uint16_t(device));
}

}  // namespace

// The machine builder calls this before it looks up kinds: a static
// registration here could be dropped from the archive by the linker.
void register_basic_device_kinds() {
    static const bool done = register_device_kind("plain", make_plain) &&
                             register_device_kind("pcibridge", make_bridge);
    (void)done;
}

}  // namespace sim
