// A fake machine for the Linux realization: a temporary folder with a sysfs
// tree, a file standing in for /dev/mem and a page map, and a port table
// that records instead of reaching a port.  Every test of the realization
// derives from lx_test, which points all three paths into the folder before
// anything runs, so that no test reaches the machine it runs on.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

struct port_cycle {
    bool out;
    uint16_t port;
    uint32_t value;
    int width;
};

// The recording port table; refuse_* (an errno, 0 for none) make the
// privilege calls fail.
struct fake_ports {
    static std::vector<port_cycle> cycles;
    static std::vector<std::string> grants;  // "ioperm" / "iopl" in call order
    static int refuse_ioperm, refuse_iopl;
    static uint32_t next_in;  // what every in returns (before truncation)
    static void clear();
};

class lx_test : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Paths inside the fake tree.
    std::string dir;
    std::string sysfs() const { return dir + "/sys"; }
    std::string devmem() const { return dir + "/mem"; }
    std::string pagemap() const { return dir + "/pagemap"; }

    // A PCI function "0000:bb:dd.f" (domain given) whose configuration file
    // holds vendor and device at offset 0 and is `size` bytes long.
    std::string add_function(unsigned domain, unsigned bus, unsigned dev, unsigned fn, uint16_t vendor,
                             uint16_t device, size_t size = 256);
    // Memory BARs of a function from add_function (given by its config
    // path): the lines of its resource file, and a resourceN file of the
    // BAR's size standing in for each BAR's memory.
    struct fake_bar {
        int index;
        uint64_t start, size;
        uint64_t flags = 0x40200;  // memory, 32-bit
    };
    void set_bars(const std::string& config, const std::vector<fake_bar>& bars);
    static std::string function_dir(const std::string& config) { return config.substr(0, config.rfind('/')); }
    // Creates <sysfs>/bus/pci/devices (the PCI bus is then present).
    void make_pci_bus();
    void make_devmem(size_t size);
    void write_file(const std::string& path, const std::vector<uint8_t>& bytes, size_t offset = 0);
    std::vector<uint8_t> read_file(const std::string& path, size_t offset, size_t len);
    // Page-map entries: vpage -> entry.
    void set_pagemap_entry(uint64_t vpage, uint64_t entry);
};

// Captures what the realization prints (its refusals).
std::string captured_stdout_begin();
std::string captured_stdout_end();
