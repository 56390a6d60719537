// build/kavrinlx on the fake tree: the settings reach the program through
// its environment, and a command script sees the fake devices and memory.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/lx/fake_tree.h"

namespace {

using program_test = lx_test;

// The fixture has pointed every path into the fake tree; MON must not run
// anything of the caller's.
std::string run(const std::string& dir, const std::string& script, const std::string& args = "") {
    std::string in = dir + "/script";
    if (FILE* f = std::fopen(in.c_str(), "w")) {
        std::fputs(script.c_str(), f);
        std::fclose(f);
    }
    std::string cmd = std::string("env -u MON timeout 20 ") + KAVRINLX_PATH + " " + args + " < " + in + " 2>&1";
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

TEST_F(program_test, CommandsReachTheFakeMachine) {
    add_function(0, 0, 0, 0, 0x8086, 0x1237);
    std::string cfg = add_function(0, 0, 4, 0, 0x1234, 0x11e8);
    write_file(cfg, {0x00, 0x00, 0x90, 0xfe}, 0x10);
    make_devmem(0x10000);
    write_file(devmem(), {0xed, 0x00, 0x00, 0x01}, 0x8000);
    std::string out = run(dir, "dl 8000 l 4\neb 8010 aa bb\nquit\n");
    EXPECT_NE(out.find(" *     1   00:0x20 0x1234:0x11e8 0xfe900000 "), std::string::npos) << out;
    EXPECT_NE(out.find("00008000 010000ed"), std::string::npos) << out;
    EXPECT_EQ(read_file(devmem(), 0x8010, 3), (std::vector<uint8_t>{0xaa, 0xbb, 0}));
    // No page map in the tree: the start-up's memory warning, after the
    // line that says why.
    EXPECT_NE(out.find("kavrinlx: " + pagemap() + ": physical address of program memory: No such file"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("** WARNING!! InitPci():Memory allocation failed."), std::string::npos) << out;
}

// -1: the character column is made of the long words read (little-endian),
// here through the file standing in for /dev/mem.
TEST_F(program_test, SingleReadShowsTheValuesReadInTheColumn) {
    add_function(0, 0, 0, 0, 0x8086, 0x1237);
    make_devmem(0x10000);
    write_file(devmem(), {0x4b, 0x61, 0x76, 0x72, 0x01, 0x69, 0x6e, 0xff}, 0x8000);
    std::string out = run(dir, "dl 8000 l 8\nquit\n", "-q -1");
    EXPECT_NE(out.find("00008000 7276614b ff6e6901 -                    Kavr.in.        \n"), std::string::npos)
        << out;
}

// A tool that runs as root on a real machine: starting and leaving write
// nothing to memory or to configuration space.
TEST_F(program_test, StartUpAndExitWriteNothing) {
    std::vector<uint8_t> pattern(0x1000);
    for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = uint8_t(i * 7 + 1);
    std::string cfg = add_function(0, 0, 4, 0, 0x5a4c, 0x0001);
    write_file(cfg, std::vector<uint8_t>(pattern.begin() + 4, pattern.begin() + 256), 4);
    make_devmem(0x1000);
    write_file(devmem(), pattern);
    std::vector<uint8_t> cfg_before = read_file(cfg, 0, 256);
    std::string out = run(dir, "quit\n");
    EXPECT_NE(out.find("sel logdev"), std::string::npos) << out;
    EXPECT_EQ(read_file(devmem(), 0, 0x1000), pattern);
    EXPECT_EQ(read_file(cfg, 0, 256), cfg_before);
}

// Every command that meets a refused window says so once, after its output;
// a refusal earlier in the run does not silence it.
TEST_F(program_test, EachCommandSaysWhatWasRefused) {
    add_function(0, 0, 0, 0, 0x8086, 0x1237);
    make_devmem(0x10000);
    std::string out = run(dir, "db 20000 l 20\ndb 20000 l 4; dl 20000 l 4\nquit\n");
    const std::string line = "kavrinlx: " + devmem() +
                             ": window at 0x00020000: No such device or address (beyond the end of the file "
                             "standing in for it)\n";
    size_t at = out.find("00020010 00 00 00 00 00 00 00 00 - ");
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_EQ(out.find("\n", at) + 1, out.find(line)) << out;
    size_t lines = 0;
    for (size_t p = out.find(line); p != std::string::npos; p = out.find(line, p + 1)) ++lines;
    EXPECT_EQ(lines, 3u) << out;
}

// A kernel without /dev/mem: the BAR of a function is still displayed and
// written through its resource file; low memory is refused on each command.
TEST_F(program_test, BarsWithoutDevMem) {
    add_function(0, 0, 0, 0, 0x8086, 0x1237);
    std::string cfg = add_function(0, 0, 5, 0, 0x1af4, 0x1110);
    set_bars(cfg, {{2, 0xfe800000, 0x10000}});
    std::string bar = function_dir(cfg) + "/resource2";
    write_file(bar, {0xde, 0xad, 0xbe, 0xef}, 0x100);
    std::string out = run(dir, "db fe800100 l 4\new fe800200 1234\ndb 1000 l 1\ndb 2000 l 1\nquit\n");
    EXPECT_NE(out.find("fe800100 de ad be ef "), std::string::npos) << out;
    EXPECT_EQ(read_file(bar, 0x200, 2), (std::vector<uint8_t>{0x34, 0x12}));
    const std::string line = "kavrinlx: " + devmem() + ": physical memory: No such file or directory";
    size_t first = out.find(line);
    ASSERT_NE(first, std::string::npos) << out;
    EXPECT_NE(out.find(line, first + 1), std::string::npos) << out;
}

// The start-up selects the last device (no device of the maker), whose BAR
// lies above 4 GiB: one line; dev says it again, and dma on a device with
// bus mastering off says so before the command's own message.
TEST_F(program_test, SelectionAndDmaNotices) {
    std::string cfg0 = add_function(0, 0, 0, 0, 0x8086, 0x1237);
    write_file(cfg0, {0x02}, 4);  // memory on, bus mastering off
    std::string cfg = add_function(0, 0, 5, 0, 0x1af4, 0x1110);
    set_bars(cfg, {{2, 0x800000000, 0x100000, 0x140204}});
    std::string out = run(dir, "dev 0\ndma\ndev 1\nquit\n");
    const std::string above = "kavrinlx: 0000:00:05.0: BAR2 (64-bit) lies at 0x800000000-0x8000fffff, above 4 GiB";
    size_t first = out.find(above);
    ASSERT_NE(first, std::string::npos) << out;
    EXPECT_LT(first, out.find("sel logdev")) << out;
    EXPECT_NE(out.find("&dev 1\n" + above), std::string::npos) << out;
    EXPECT_NE(out.find("&dma\nkavrinlx: 0000:00:00.0: bus mastering is off (bit 2 of the Command register at "
                       "0x04): the device cannot reach memory, and the transfer is programmed as asked\n"
                       "Device 0: BAR1 holds no I/O base"),
              std::string::npos)
        << out;
}

// --help and --version answer before anything of the machine is touched:
// no file of the fake tree is opened (a plain run with one display opens
// them all, which shows that the watch sees it).
TEST_F(program_test, HelpAndVersionTouchNothing) {
    std::string cfg = add_function(0, 0, 0, 0, 0x8086, 0x1237);
    make_devmem(0x1000);
    set_pagemap_entry(0, 0);
    int fd = inotify_init1(IN_NONBLOCK);
    ASSERT_GE(fd, 0);
    for (const std::string& d : {dir, sysfs() + "/bus/pci", sysfs() + "/bus/pci/devices", function_dir(cfg)})
        ASSERT_GE(inotify_add_watch(fd, d.c_str(), IN_OPEN | IN_ACCESS | IN_MODIFY), 0) << d;
    auto opened = [&] {
        std::string names;
        alignas(inotify_event) char buf[4096];
        ssize_t n;
        while ((n = read(fd, buf, sizeof buf)) > 0)
            for (char* p = buf; p < buf + n; p += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(p)->len) {
                auto* e = reinterpret_cast<inotify_event*>(p);
                if (e->len && std::string(e->name) != "script") names += std::string(e->name) + " ";
            }
        return names;
    };
    opened();
    for (const char* option : {"--help", "--version"}) {
        std::string out = run(dir, "quit\n", option);
        EXPECT_NE(out.find("kavrinlx"), std::string::npos) << out;
        EXPECT_EQ(opened(), "") << option;
    }
    run(dir, "db 0 l 1\nquit\n");
    std::string plain = opened();
    for (const char* name : {"config", "mem", "pagemap"})
        EXPECT_NE(plain.find(name), std::string::npos) << plain;
    close(fd);
}

TEST_F(program_test, NoPciBusIsThePresenceFailure) {
    std::string out = run(dir, "quit\n");
    EXPECT_NE(out.find("InitPciBios() failure initializing PCI BIOS\n"), std::string::npos) << out;
}

}  // namespace
