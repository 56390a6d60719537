// The registry's dynamic data, HKEY_DYN_DATA: "Config Manager\Enum" holds
// one subkey per devnode of the Configuration Manager, named by the devnode
// in eight hexadecimal digits, with the value HardWareKey that names the
// device by its bus.  The tree is built from the simulated PC the first time
// it is opened on a machine: every PCI function (all functions, not only
// function 0) and the devnodes of the other buses (BIOS, ISA plug and play,
// the root) too.
//
// The Configuration Manager lists devnodes in the order it created them,
// which is not the bus order: the buses behind bridges before bus 0, and the
// functions of a device from the highest down.
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/sim/sim.h"
#include "platform/vmm/vmm.h"
#include "platform/win95/internal.h"
#include "platform/win95/win95.h"

namespace {

struct reg_key {
    std::string name;
    std::vector<std::shared_ptr<reg_key>> subkeys;
    std::vector<std::pair<std::string, std::string>> values;  // all REG_SZ
};
using key_ptr = std::shared_ptr<reg_key>;

std::mutex lock;
key_ptr dyn_data;                          // the tree of HKEY_DYN_DATA
sim::Machine* built_for = nullptr;         // the machine it describes
std::vector<w95::enum_entry> extra_nodes;  // added by tests
std::vector<key_ptr> open_keys;            // HKEY n + 1 is open_keys[n]

constexpr uintptr_t FIRST_HANDLE = 0x1000;

bool same_name(const std::string& a, const char* b, size_t n) {
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = char(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = char(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

key_ptr add_key(const key_ptr& parent, const std::string& name) {
    auto k = std::make_shared<reg_key>();
    k->name = name;
    parent->subkeys.push_back(k);
    return k;
}

void add_node(const key_ptr& enum_key, const w95::enum_entry& e) {
    char name[16];
    std::snprintf(name, sizeof name, "%08X", unsigned(e.devnode));
    key_ptr k = add_key(enum_key, name);
    if (e.has_hardware_key) k->values.emplace_back("HardWareKey", e.hardware_key);
    k->values.emplace_back("Status", "0000000a");
}

std::string pci_hardware_key(uint16_t vendor, uint16_t device, int bus, int dev, int fn) {
    char key[64];
    std::snprintf(key, sizeof key, "PCI\\VEN_%04X&DEV_%04X\\BUS_%02X&DEV_%02X&FUNC_%02X",
                  unsigned(vendor), unsigned(device), unsigned(bus), unsigned(dev), unsigned(fn));
    return key;
}

// The PCI functions of one bus, each device's functions from the highest.
void list_bus(sim::Machine& m, int bus, std::vector<w95::enum_entry>* out) {
    for (int dev = 0; dev < 32; ++dev)
        for (int fn = 7; fn >= 0; --fn) {
            uint16_t vendor = 0, device = 0;
            if (!sim::function_ids(m, bus, dev, fn, &vendor, &device)) continue;
            out->push_back({vmm::pci_devnode(bus, dev, fn), true,
                            pci_hardware_key(vendor, device, bus, dev, fn)});
        }
}

std::vector<w95::enum_entry> machine_nodes(sim::Machine& m) {
    std::vector<w95::enum_entry> nodes;
    auto other = [&](int n, const char* key) {
        nodes.push_back({vmm::other_devnode(n), key != nullptr, key ? key : ""});
    };
    other(0, "HTREE\\ROOT\\0");
    other(1, "BIOS\\*PNP0000\\0D");
    other(2, "BIOS\\*PNP0100\\0E");
    for (int bus = m.last_bus(); bus >= 1; --bus) list_bus(m, bus, &nodes);
    other(3, "ROOT\\*PNP0A03\\0000");
    other(4, nullptr);  // a devnode the enumerator left without a key
    list_bus(m, 0, &nodes);
    other(5, "ISAPNP\\READDATAPORT\\0");
    other(6, "BIOS\\*PNP0303\\05");
    return nodes;
}

// Builds the tree for the current machine when it has not been built for it.
void build_tree() {
    sim::Machine& m = sim::machine();
    if (dyn_data && built_for == &m) return;
    built_for = &m;
    dyn_data = std::make_shared<reg_key>();
    key_ptr cm = add_key(dyn_data, "Config Manager");
    key_ptr en = add_key(cm, "Enum");
    for (const auto& e : machine_nodes(m)) add_node(en, e);
    for (const auto& e : extra_nodes) add_node(en, e);
    add_key(dyn_data, "PerfStats");
}

key_ptr key_of(HKEY h) {
    if (h == HKEY_DYN_DATA) {
        build_tree();
        return dyn_data;
    }
    uintptr_t n = reinterpret_cast<uintptr_t>(h);
    if (n < FIRST_HANDLE || n - FIRST_HANDLE >= open_keys.size()) return nullptr;
    return open_keys[n - FIRST_HANDLE];
}

HKEY new_handle(const key_ptr& k) {
    for (size_t i = 0; i < open_keys.size(); ++i)
        if (!open_keys[i]) {
            open_keys[i] = k;
            return reinterpret_cast<HKEY>(FIRST_HANDLE + i);
        }
    open_keys.push_back(k);
    return reinterpret_cast<HKEY>(FIRST_HANDLE + open_keys.size() - 1);
}

}  // namespace

LONG RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, REGSAM, HKEY* phkResult) {
    std::lock_guard<std::mutex> g(lock);
    if (!phkResult) return ERROR_INVALID_PARAMETER;
    key_ptr k = key_of(hKey);
    if (!k) return ERROR_INVALID_HANDLE;
    if (w95::fails("noregistry")) return ERROR_FILE_NOT_FOUND;
    // The path's parts, one backslash apart.
    for (const char* p = lpSubKey ? lpSubKey : ""; *p;) {
        const char* e = std::strchr(p, '\\');
        size_t n = e ? size_t(e - p) : std::strlen(p);
        key_ptr next;
        for (const auto& s : k->subkeys)
            if (same_name(s->name, p, n)) next = s;
        if (!next) return ERROR_FILE_NOT_FOUND;
        k = next;
        if (!e) break;
        p = e + 1;
    }
    *phkResult = new_handle(k);
    return ERROR_SUCCESS;
}

LONG RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName, LPDWORD, LPSTR,
                   LPDWORD, PFILETIME) {
    std::lock_guard<std::mutex> g(lock);
    key_ptr k = key_of(hKey);
    if (!k) return ERROR_INVALID_HANDLE;
    if (!lpName || !lpcchName) return ERROR_INVALID_PARAMETER;
    if (dwIndex >= k->subkeys.size()) return ERROR_NO_MORE_ITEMS;
    const std::string& name = k->subkeys[dwIndex]->name;
    if (name.size() + 1 > *lpcchName) return ERROR_MORE_DATA;
    std::memcpy(lpName, name.c_str(), name.size() + 1);
    *lpcchName = DWORD(name.size());  // without the terminating zero
    return ERROR_SUCCESS;
}

LONG RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD, LPDWORD lpType, LPBYTE lpData,
                      LPDWORD lpcbData) {
    std::lock_guard<std::mutex> g(lock);
    key_ptr k = key_of(hKey);
    if (!k) return ERROR_INVALID_HANDLE;
    const char* want = lpValueName ? lpValueName : "";
    for (const auto& [name, value] : k->values) {
        if (!same_name(name, want, std::strlen(want))) continue;
        if (lpType) *lpType = REG_SZ;
        DWORD need = DWORD(value.size() + 1);  // with the terminating zero
        if (!lpcbData) return lpData ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
        if (lpData && *lpcbData < need) {
            *lpcbData = need;
            return ERROR_MORE_DATA;
        }
        if (lpData) std::memcpy(lpData, value.c_str(), need);
        *lpcbData = need;
        return ERROR_SUCCESS;
    }
    return ERROR_FILE_NOT_FOUND;
}

LONG RegCloseKey(HKEY hKey) {
    std::lock_guard<std::mutex> g(lock);
    if (hKey == HKEY_DYN_DATA) return ERROR_SUCCESS;
    uintptr_t n = reinterpret_cast<uintptr_t>(hKey);
    if (n < FIRST_HANDLE || n - FIRST_HANDLE >= open_keys.size() || !open_keys[n - FIRST_HANDLE])
        return ERROR_INVALID_HANDLE;
    open_keys[n - FIRST_HANDLE].reset();
    return ERROR_SUCCESS;
}

namespace w95 {

#if KAVRIN_TEST_HOOKS
// Tests (win95_test.h).
void registry_add_node(const enum_entry& e) {
    std::lock_guard<std::mutex> g(lock);
    extra_nodes.push_back(e);
    dyn_data.reset();
}

void registry_reset() {
    std::lock_guard<std::mutex> g(lock);
    extra_nodes.clear();
    dyn_data.reset();
    built_for = nullptr;
}
#endif

}  // namespace w95
