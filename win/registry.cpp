// The scan that fills the device registry: the Configuration Manager's
// dynamic data in the registry rather than a bus scan, one subkey per
// devnode, named by the devnode in hexadecimal, whose HardWareKey value
// tells the bus.
// Devices are numbered in the order the registry lists them.
#include <cstring>

#include "win/registry.h"

#include "hw/common/realization.h"
#include "platform/win95/win95.h"

namespace {

// Where the fields of "PCI\VEN_vvvv&DEV_dddd\BUS_bb&DEV_nn&FUNC_ff" stand.
constexpr size_t BUS_AT = 26, DEV_AT = 33, FUNC_AT = 41;

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The hexadecimal number at the start of s, up to the first non-digit.
uint32_t hex_value(const char* s) {
    uint32_t v = 0;
    for (int d; (d = hex_digit(*s)) >= 0; ++s) v = v << 4 | uint32_t(d);
    return v;
}

// Only function 0 of a PCI device is registered.  The length test keeps the
// fixed positions inside the string.
bool is_pci_function0(const char* key) {
    if (std::strncmp(key, "PCI\\", 4) != 0) return false;
    if (std::strlen(key) < FUNC_AT + 2) return false;
    return key[FUNC_AT] == '0' && key[FUNC_AT + 1] == '0';
}

// The subkey's HardWareKey as a terminated string; empty when it cannot be
// read (a value that does not fit the buffer included).
void read_hardware_key(HKEY node, char (&value)[256]) {
    DWORD type = 0, len = sizeof value;
    if (RegQueryValueExA(node, "HardWareKey", nullptr, &type, reinterpret_cast<LPBYTE>(value),
                         &len) != ERROR_SUCCESS)
        len = 0;
    value[len < sizeof value ? len : sizeof value - 1] = '\0';
}

}  // namespace

void registry_scan() {
    HKEY enum_key = nullptr;
    if (RegOpenKeyExA(HKEY_DYN_DATA, "Config Manager\\Enum", 0, KEY_READ, &enum_key) != ERROR_SUCCESS)
        return;
    char name[256];
    for (DWORD index = 0;; ++index) {
        DWORD len = sizeof name;
        LONG r = RegEnumKeyExA(enum_key, index, name, &len, nullptr, nullptr, nullptr, nullptr);
        if (r == ERROR_MORE_DATA) continue;  // a name that long is no devnode
        if (r != ERROR_SUCCESS) break;
        name[sizeof name - 1] = '\0';
        HKEY node = nullptr;
        if (RegOpenKeyExA(enum_key, name, 0, KEY_READ, &node) != ERROR_SUCCESS) continue;
        char value[256];
        read_hardware_key(node, value);
        RegCloseKey(node);
        if (!is_pci_function0(value)) continue;
        pci_site site{};
        site.bus = hex_value(value + BUS_AT);
        site.dev = hex_value(value + DEV_AT);
        site.devnode = hex_value(name);
        if (!pci_registry_add(site)) break;
    }
    RegCloseKey(enum_key);
}
