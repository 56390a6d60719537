// The registry of device kinds and default-machine board lines, and the
// number parsing that device factories share.  Linked into every program that
// links the simulated PC, so the models' static registrations always run.
#include <cerrno>
#include <cstdlib>

#include "platform/sim/pci_function.h"

namespace sim {

namespace {
// Function-local statics: model files register from their own static
// initialisers, whose order against this file's is unspecified.
std::map<std::string, DeviceFactory>& kinds() {
    static std::map<std::string, DeviceFactory> k;
    return k;
}
}  // namespace

std::vector<std::string>& default_board_lines() {
    static std::vector<std::string> v;
    return v;
}

bool register_device_kind(const std::string& kind, DeviceFactory f) {
    kinds()[kind] = std::move(f);
    return true;
}

const DeviceFactory* find_device_kind(const std::string& kind) {
    auto it = kinds().find(kind);
    return it == kinds().end() ? nullptr : &it->second;
}

bool register_default_lines(const char* text) {
    default_board_lines().push_back(text);
    return true;
}

bool parse_u32(const std::string& text, uint32_t* out) {
    uint64_t v = 0;
    if (!parse_size(text, &v) || v > 0xFFFFFFFFu) return false;
    *out = uint32_t(v);
    return true;
}

bool parse_size(const std::string& text, uint64_t* out) {
    if (text.empty() || text[0] == '-' || text[0] == '+') return false;
    errno = 0;
    char* end = nullptr;
    unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    if (errno != 0 || end == text.c_str()) return false;
    int shift = 0;
    if (*end == 'K' || *end == 'k') shift = 10, end++;
    else if (*end == 'M' || *end == 'm') shift = 20, end++;
    else if (*end == 'G' || *end == 'g') shift = 30, end++;
    else if (*end == 'T' || *end == 't') shift = 40, end++;
    if (*end != '\0' || v > (~0ull >> shift)) return false;
    *out = uint64_t(v) << shift;
    return true;
}

bool option_u32(const DeviceOptions& o, const std::string& key, uint32_t* out) {
    auto it = o.find(key);
    if (it == o.end()) return true;  // absent: *out keeps its default
    return parse_u32(it->second, out);
}

}  // namespace sim
