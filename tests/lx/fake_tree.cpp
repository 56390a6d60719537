// Builds the fake sysfs tree, memory file and page map that the Linux
// realization's tests run against.
#include "tests/lx/fake_tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "lx/lx.h"

// Gives each test a private machine made of files. SetUp creates a temporary folder, points the
// KAVRIN_ environment variables into it and installs a port table that records its calls; TearDown
// removes the folder. In between, the helpers lay out what a test needs: configuration and
// resource files, a memory file, page-map entries. The port record and its switches are static,
// since the plain functions in the table get no context argument, so SetUp clears them before each
// test.
std::vector<port_cycle> fake_ports::cycles;
std::vector<std::string> fake_ports::grants;
int fake_ports::refuse_ioperm = 0;
int fake_ports::refuse_iopl = 0;
uint32_t fake_ports::next_in = 0;

void fake_ports::clear() {
    cycles.clear();
    grants.clear();
    refuse_ioperm = refuse_iopl = 0;
    next_in = 0;
}

namespace {

// The call is recorded before the refusal is checked, so a refused attempt shows in grants too.
int fake_ioperm(unsigned long, unsigned long, int) {
    fake_ports::grants.push_back("ioperm");
    if (fake_ports::refuse_ioperm) {
        errno = fake_ports::refuse_ioperm;
        return -1;
    }
    return 0;
}

int fake_iopl(int) {
    fake_ports::grants.push_back("iopl");
    if (fake_ports::refuse_iopl) {
        errno = fake_ports::refuse_iopl;
        return -1;
    }
    return 0;
}

uint32_t fake_in(uint16_t port, int width) {
    fake_ports::cycles.push_back({false, port, 0, width});
    return fake_ports::next_in;
}

void fake_out(uint16_t port, uint32_t value, int width) {
    fake_ports::cycles.push_back({true, port, value, width});
}

const lx_port_ops fake_ops{fake_ioperm, fake_iopl, fake_in, fake_out};

}  // namespace

void lx_test::SetUp() {
    // mkdtemp replaces the X's in place, so the template has to be a writable array.
    char tmpl[] = "/tmp/lx_test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    std::filesystem::create_directories(sysfs());
    setenv("KAVRIN_DEVMEM", devmem().c_str(), 1);
    setenv("KAVRIN_SYSFS", sysfs().c_str(), 1);
    setenv("KAVRIN_PAGEMAP", pagemap().c_str(), 1);
    fake_ports::clear();
    lx_set_port_ops(&fake_ops);
    lx_reset_for_test();
}

void lx_test::TearDown() {
    lx_reset_for_test();
    std::filesystem::remove_all(dir);
}

void lx_test::make_pci_bus() { std::filesystem::create_directories(sysfs() + "/bus/pci/devices"); }

std::string lx_test::add_function(unsigned domain, unsigned bus, unsigned dev, unsigned fn, uint16_t vendor,
                                  uint16_t device, size_t size) {
    make_pci_bus();
    char name[32];
    std::snprintf(name, sizeof name, "%04x:%02x:%02x.%x", domain, bus, dev, fn);
    std::string d = sysfs() + "/bus/pci/devices/" + name;
    std::filesystem::create_directories(d);
    std::vector<uint8_t> cfg(size, 0);
    // Low byte first, as in configuration space: vendor 0x1234 is stored as 34 12.
    cfg[0] = uint8_t(vendor);
    cfg[1] = uint8_t(vendor >> 8);
    cfg[2] = uint8_t(device);
    cfg[3] = uint8_t(device >> 8);
    write_file(d + "/config", cfg);
    return d + "/config";
}

void lx_test::set_bars(const std::string& config, const std::vector<fake_bar>& bars) {
    std::string dir = function_dir(config);
    std::string text;
    // The line number is the BAR index, so an index without a BAR still needs its line, all zeros.
    // Ends are inclusive: start 0xfd000000 with size 0x100000 gives 0xfd0fffff.
    for (int i = 0; i < 13; ++i) {
        uint64_t start = 0, end = 0, flags = 0;
        for (const fake_bar& b : bars)
            if (b.index == i) start = b.start, end = b.start + b.size - 1, flags = b.flags;
        char line[80];
        std::snprintf(line, sizeof line, "0x%016llx 0x%016llx 0x%016llx\n", (unsigned long long)start,
                      (unsigned long long)end, (unsigned long long)flags);
        text += line;
    }
    write_file(dir + "/resource", std::vector<uint8_t>(text.begin(), text.end()));
    for (const fake_bar& b : bars) {
        std::string path = dir + "/resource" + std::to_string(b.index);
        int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        // Growing the empty file leaves a hole that reads as zeros, so a large BAR takes hardly
        // any disk space.
        ASSERT_EQ(ftruncate(fd, off_t(b.size)), 0);
        close(fd);
    }
}

void lx_test::make_devmem(size_t size) {
    int fd = open(devmem().c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, off_t(size)), 0);
    close(fd);
}

void lx_test::write_file(const std::string& path, const std::vector<uint8_t>& bytes, size_t offset) {
    // Without O_TRUNC the bytes around the written range stay, so a test can patch a configuration
    // file piece by piece.
    int fd = open(path.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), off_t(offset)), ssize_t(bytes.size()));
    close(fd);
}

std::vector<uint8_t> lx_test::read_file(const std::string& path, size_t offset, size_t len) {
    std::vector<uint8_t> out(len, 0);
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return {};
    ssize_t n = pread(fd, out.data(), len, off_t(offset));
    close(fd);
    // A read that meets the end of the file gives fewer than len bytes, a failed one none.
    out.resize(n < 0 ? 0 : size_t(n));
    return out;
}

void lx_test::set_pagemap_entry(uint64_t vpage, uint64_t entry) {
    std::vector<uint8_t> b(8);
    for (int k = 0; k < 8; ++k) b[size_t(k)] = uint8_t(entry >> (8 * k));
    // Entries are 8 bytes each, indexed by virtual page: page 0x10 lies at offset 0x80.
    write_file(pagemap(), b, size_t(vpage * 8));
}

std::string captured_stdout_begin() {
    // Text still buffered from before would otherwise end up in the capture.
    std::fflush(stdout);
    ::testing::internal::CaptureStdout();
    return {};
}

std::string captured_stdout_end() {
    std::fflush(stdout);
    return ::testing::internal::GetCapturedStdout();
}
