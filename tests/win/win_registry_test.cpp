// The device registry from the registry's Configuration Manager data: only
// function 0 of PCI devices, in the registry's order, the devnode from the
// subkey's name, bus and device from the HardWareKey.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "hw/hw.h"
#include "platform/sim/pci_function.h"
#include "platform/win95/win95.h"
#include "tests/win/win_fixture.h"

namespace {

using WinRegistry = wintest::WinFixture;

struct listed_node {
    std::string name, key;
};

std::vector<listed_node> enum_subkeys() {
    std::vector<listed_node> out;
    HKEY en = nullptr;
    if (RegOpenKeyExA(HKEY_DYN_DATA, "Config Manager\\Enum", 0, KEY_READ, &en) != ERROR_SUCCESS)
        return out;
    char name[256];
    for (DWORD i = 0;; ++i) {
        DWORD len = sizeof name;
        if (RegEnumKeyExA(en, i, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        HKEY k = nullptr;
        listed_node n{name, ""};
        if (RegOpenKeyExA(en, name, 0, KEY_READ, &k) == ERROR_SUCCESS) {
            char v[256];
            DWORD vl = sizeof v;
            if (RegQueryValueExA(k, "HardWareKey", nullptr, nullptr, reinterpret_cast<LPBYTE>(v),
                                 &vl) == ERROR_SUCCESS)
                n.key = v;
            RegCloseKey(k);
        }
        out.push_back(n);
    }
    RegCloseKey(en);
    return out;
}

// The registry lists every PCI function of the machine, not in bus order,
// and devnodes of other buses; the monitor registers function 0 of each
// device in the registry's order, with the plain device number.
TEST_F(WinRegistry, AllFunctionsListedAndFunctionZeroRegisteredInRegistryOrder) {
    ASSERT_TRUE(vxdOpen());
    sim::Machine& m = sim::machine();
    std::set<std::string> pci_keys;
    int other_buses = 0;
    std::vector<pci_site> expected;
    for (const auto& n : enum_subkeys()) {
        if (n.key.rfind("PCI\\", 0) != 0) {
            ++other_buses;
            continue;
        }
        pci_keys.insert(n.key);
        if (n.key.substr(41, 2) == "00")
            expected.push_back(pci_site{uint32_t(std::stoul(n.key.substr(26, 2), nullptr, 16)),
                                        uint32_t(std::stoul(n.key.substr(33, 2), nullptr, 16)),
                                        uint32_t(std::stoul(n.name, nullptr, 16))});
    }
    EXPECT_GT(other_buses, 0);
    int functions = 0;
    for (int bus = 0; bus <= m.last_bus(); ++bus)
        for (int dev = 0; dev < 32; ++dev)
            for (int fn = 0; fn < 8; ++fn)
                if (m.function_at(bus, dev, fn)) ++functions;
    EXPECT_EQ(int(pci_keys.size()), functions);
    EXPECT_NE(pci_keys.find("PCI\\VEN_6B4D&DEV_0702\\BUS_00&DEV_07&FUNC_01"), pci_keys.end());

    ASSERT_EQ(pciRegisterDevs(), expected.size());
    bool bus_order = true;
    for (uint16_t i = 0; i < pciDevCount(); ++i) {
        pci_site s = pciGetSite(i);
        EXPECT_EQ(s.bus, expected[i].bus) << i;
        EXPECT_EQ(s.dev, expected[i].dev) << i;
        EXPECT_EQ(s.devnode, expected[i].devnode) << i;
        // The devnode reaches that very function.
        sim::PciFunction* f = m.function_at(int(s.bus), int(s.dev), 0);
        ASSERT_NE(f, nullptr) << i;
        EXPECT_EQ(pciReadConfigDword(s, 0), f->cfg_raw(0, 4)) << i;
        if (i > 0) {
            pci_site p = pciGetSite(uint16_t(i - 1));
            if (p.bus > s.bus || (p.bus == s.bus && p.dev > s.dev)) bus_order = false;
        }
    }
    EXPECT_FALSE(bus_order) << "the registry order should not be the bus order";
    pci_site beyond = pciGetSite(uint16_t(pciDevCount()));
    EXPECT_EQ(beyond.bus | beyond.dev | beyond.devnode, 0u);
}

// Values that are not function 0 of a PCI device are skipped, whatever else
// they look like; two registrations in a row give the same registry.
TEST_F(WinRegistry, ValuesOtherThanPciFunctionZeroAreSkipped) {
    const build_uint plain = pciRegisterDevs();
    const w95::enum_entry extra[] = {
        {0x00C0FFEE, true, "PCI\\VEN_10B5&DEV_9050\\BUS_00&DEV_14&FUNC_00"},  // accepted
        {0x00C0FFE1, true, "PCI\\VEN_10B5&DEV_9050\\BUS_00&DEV_14&FUNC_01"},
        {0x00C0FFE2, true, "PCIX\\VEN_10B5&DEV_9050\\BUS_00&DEV_15&FUNC_00"},
        {0x00C0FFE3, true, "pci\\VEN_10B5&DEV_9050\\BUS_00&DEV_16&FUNC_00"},
        {0x00C0FFE4, true, "ROOT\\PCI\\VEN_10B5&DEV_9050\\BUS_00&DEV_17&FUNC_00"},
        {0x00C0FFE5, true, "PCI\\VEN_10B5"},  // too short to hold the function
        {0x00C0FFE6, false, ""},             // no HardWareKey at all
        {0x00C0FFE7, true, "PCI\\VEN_10B5&DEV_9050\\BUS_1F&DEV_1A&FUNC_00"},  // accepted
    };
    for (const auto& e : extra) w95::registry_add_node(e);
    // A value too long for the 256-byte buffer is read as empty.
    w95::registry_add_node({0x00C0FFE9, true,
                            "PCI\\VEN_10B5&DEV_9050\\BUS_00&DEV_18&FUNC_00" + std::string(300, 'x')});
    ASSERT_EQ(pciRegisterDevs(), plain + 2);
    pci_site a = pciGetSite(uint16_t(plain)), b = pciGetSite(uint16_t(plain + 1));
    EXPECT_EQ(a.bus, 0u);
    EXPECT_EQ(a.dev, 0x14u);
    EXPECT_EQ(a.devnode, 0x00C0FFEEu);
    EXPECT_EQ(b.bus, 0x1Fu);
    EXPECT_EQ(b.dev, 0x1Au);
    EXPECT_EQ(b.devnode, 0x00C0FFE7u);

    std::vector<pci_site> first;
    for (uint16_t i = 0; i < pciDevCount(); ++i) first.push_back(pciGetSite(i));
    ASSERT_EQ(pciRegisterDevs(), first.size());
    for (uint16_t i = 0; i < pciDevCount(); ++i) {
        EXPECT_EQ(pciGetSite(i).devnode, first[i].devnode) << i;
        EXPECT_EQ(pciGetSite(i).dev, first[i].dev) << i;
    }
}

TEST_F(WinRegistry, MissingEnumKeyRegistersNothing) {
    ASSERT_GT(pciRegisterDevs(), 0u);
    w95::set_switch("noregistry", true);
    EXPECT_EQ(pciRegisterDevs(), 0u);
    w95::set_switch("noregistry", false);
    EXPECT_EQ(pciDevCount(), 0u);
    pci_site s = pciGetSite(0);
    EXPECT_EQ(s.bus | s.dev | s.devnode, 0u);
}

// More than 100 devices: the first 100 in registry order.
TEST_F(WinRegistry, RegistryStopsAtOneHundredDevices) {
    sim::Faults f;
    f.many_devices = true;
    sim::set_machine(sim::build_default_machine(f));
    w95::registry_reset();
    EXPECT_EQ(pciRegisterDevs(), build_uint(PCI_MAX_DEVS));
}

}  // namespace
