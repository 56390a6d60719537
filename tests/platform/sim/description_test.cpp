// The machine description: what it builds and the one-line error of a
// broken file.
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "sim_fixture.h"

using namespace simtest;

// Covers the plain statements in one text: a hexadecimal RAM size, comments on their own line and
// after a statement, bytes given in hexadecimal and decimal, and bytes taken from a file.
TEST(Description, RamSizeContentsAndComments) {
    std::string path = testing::TempDir() + "/ram_image.bin";
    { std::ofstream(path, std::ios::binary) << "KAV"; }
    std::string dir = testing::TempDir();
    std::string text =
        "# a machine\n"
        "ram 0x200000   # 2M\n"
        "ram_bytes 0x1000 0x12 0x34 255\n"
        "ram_file 0x2000 ram_image.bin\n"
        "ram_bytes 0x68 0 0 0 0   # overwrites vector 0x1A\n";
    // The path passed below names a file that is never written. It supplies the directory in which
    // ram_image.bin is looked up, while the statements come from text.
    std::string e;
    auto m = sim::build_machine(text, dir + "/x.machine", &e);  // relative to the file
    ASSERT_TRUE(m) << e;
    EXPECT_EQ(m->ram_size(), 0x200000u);
    // Bytes 12 34 FF read as a little-endian dword. The fourth byte was not given and reads as
    // zero.
    EXPECT_EQ(m->mem_read(0x1000, 4), 0x00FF3412u);
    EXPECT_EQ(m->mem_read(0x2000, 4), 0x0056414Bu);
    EXPECT_EQ(m->mem_read(0x68, 4), 0u);
    // A vector takes 4 bytes, so 0x1A is at 0x68 and 0x1B at 0x6C. The upper half is the segment,
    // still 0xF000, which shows that the four zero bytes stopped at their own vector.
    EXPECT_EQ(m->mem_read(0x6C, 4) >> 16, 0xF000u);  // untouched vector 0x1B
    std::remove(path.c_str());
}

// A ram_file goes straight into RAM: a large one costs about its own size,
// pages it leaves zero cost nothing, and a file without a length (a device)
// is read no further than RAM reaches.  Each machine is built in a child,
// whose peak resident size is its own.
TEST(Description, RamFileCostsNoMoreThanItsBytes) {
    // The inner block closes the stream, so the whole image is on disk before a child reads it.
    const std::string image = testing::TempDir() + "/sparse_image.bin";
    {
        std::ofstream out(image, std::ios::binary);
        out << "KAV";
        // Seeking past the end leaves a gap that reads as zeros. With the last three letters the
        // image is exactly 255 MiB long.
        out.seekp((255 << 20) - 3);
        out << "END";
    }
    // The image loaded at 1 MiB ends exactly at 256 MiB and fits. Loaded at 2 MiB it runs 1 MiB
    // past the end. /dev/zero has no end at all, so that case finishes only if reading stops at
    // the RAM limit.
    struct {
        std::string text;
        const char* error;  // null: the machine is built
    } cases[] = {
        {"ram 512M\nram_file 0 /dev/zero\n", "m.txt:2: bytes beyond the end of RAM"},
        {"ram 256M\nram_file 0x100000 " + image + "\n", nullptr},
        {"ram 256M\nram_file 0x200000 " + image + "\n", "m.txt:2: bytes beyond the end of RAM"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Runs in the child and leaves through exit on every path. The exit code tells what
        // failed: 2 for a wrong message, 3 for no machine or wrong contents, 4 for too much
        // memory.
        auto build = [&] {
            std::string e;
            auto m = sim::build_machine(c.text, "m.txt", &e);
            if (c.error && e != c.error) std::exit(2);
            // The first dword of the image is KAV and a zero. The last is a zero and END, bytes 00
            // 45 4E 44, and it sits in the last four bytes of RAM.
            if (!c.error && (!m || m->mem_read(0x100000, 4) != 0x0056414Bu ||
                             m->mem_read(0x100000 + (255 << 20) - 4, 4) != 0x444E4500u))
                std::exit(3);
            struct rusage ru;
            getrusage(RUSAGE_SELF, &ru);
            // The limit is 64 MiB, well below the 255 MiB image, so a build that kept a full copy
            // in memory would fail here.
            std::exit(ru.ru_maxrss < 64 * 1024 ? 0 : 4);  // kilobytes
        };
        EXPECT_EXIT(build(), testing::ExitedWithCode(0), "");
    }
    std::remove(image.c_str());
}

// Bridge k:0.0 (bus in hexadecimal) leads to bus k + 1, for k from 0 to n - 1.
std::string bridge_chain(int n) {
    std::string text;
    char line[80];
    for (int k = 0; k < n; k++) {
        // The site's bus is written in hexadecimal but secondary in decimal: k = 10 gives a:0.0
        // with secondary=11.
        std::snprintf(line, sizeof line, "device %x:0.0 pcibridge vendor=1 device=2 secondary=%d\n", k, k + 1);
        text += line;
    }
    return text;
}

TEST(Description, BrokenFileGivesOneLineWithFileAndLine) {
    // Messages are compared whole, line number included. Limits are crossed by the smallest step:
    // three bytes at 0x3ffffe end one past 4M, three EEPROM words from 62 reach word 64, and three
    // registers from 0xf8 reach 0x100. A ram_bytes line may come before the ram line that bounds
    // it. A register the chip lacks is reported at the device's line, not at the lcr line.
    struct { std::string text; std::string message; } cases[] = {
        {"ram 1M\nbogus 1\n", "m.txt:2: unknown statement 'bogus'"},
        {"ram lots\n", "m.txt:1: bad RAM size 'lots'"},
        {"ram 4G\n", "m.txt:1: bad RAM size '4G'"},
        {"ram 512K\n", "m.txt:1: RAM size must be a multiple of 4K from 1M to 3G"},
        {"\n\nram_bytes 0x1000 0x100\n", "m.txt:3: byte '0x100' is more than 0xff"},
        {"ram_bytes 0x3ffffe 1 2 3\nram 4M\n", "m.txt:1: bytes beyond the end of RAM"},
        {"ram_file 0 /nonexistent/file\n",
         "m.txt:1: cannot read '/nonexistent/file' (No such file or directory)"},
        {"ram 1M\nram_file 0xff000 /dev/zero\n", "m.txt:2: bytes beyond the end of RAM"},
        {"device 0:20.0 plain vendor=1 device=2\n",
         "m.txt:1: bad device site '0:20.0' (bus:dev.fn in hexadecimal)"},
        {"device 0:1.0 plain vendor=1 device=2\ndevice 0:1.0 plain vendor=1 device=3\n",
         "m.txt:2: a second device at 0:1.0"},
        {"device 0:1.0 gizmo\n", "m.txt:1: unknown device kind 'gizmo'"},
        {"device 0:1.0 plain device=2\n", "m.txt:1: missing vendor="},
        {"device 0:1.0 plain vendor=1 device=2 bar0=mem:1000\n",
         "m.txt:1: bad bar0 'mem:1000' (TYPE:SIZE[@ADDRESS] with TYPE mem, pmem, mem64, pmem64 or io)"},
        {"device 0:1.0 plain vendor=1 device=2 junk\n", "m.txt:1: expected KEY=VALUE, found 'junk'"},
        {"device 0:1.0 plain vendor=1 device=2 bogus=1\n", "m.txt:1: unknown option 'bogus' for plain"},
        {"device 0:1.0 plain vendor=1 device=2 Bar0=mem:4K\n", "m.txt:1: unknown option 'Bar0' for plain"},
        {"device 0:1.0 pcibridge vendor=1 device=2 secondary=1 bar6=mem:4K\n",
         "m.txt:1: unknown option 'bar6' for pcibridge"},
        {"device 0:1.0 cardbus vendor=1 device=2 secondary=1 subsys=3\n",
         "m.txt:1: unknown option 'subsys' for cardbus"},
        // A word from the file is shown with its control bytes escaped, and cut.
        {"ram \x1b[2J\x7f\n", "m.txt:1: bad RAM size '\\x1b[2J\\x7f'"},
        {"device 0:1.0 plain vendor=1 device=2 " + std::string(50, 'k') + "=1\n",
         "m.txt:1: unknown option '" + std::string(40, 'k') + "...' for plain"},
        {"device 2:1.0 plain vendor=1 device=2\n", "m.txt:1: no bridge leads to bus 2"},
        {"device 0:1.0 pcibridge vendor=1 device=2\n", "m.txt:1: a bridge needs secondary="},
        {"device 0:1.0 pcibridge vendor=1 device=2 secondary=0\n", "m.txt:1: bad secondary '0'"},
        {"device 0:1.0 pcibridge vendor=1 device=2 secondary=1\n"
         "device 0:2.0 pcibridge vendor=1 device=2 secondary=2\n"
         "device 1:0.0 pcibridge vendor=1 device=2 secondary=3\n",
         "m.txt:2: the buses behind a bridge must be numbered in a row"},
        {bridge_chain(34), "m.txt:34: bridges nested more than 33 deep: bus 34 cannot be reached"},
        {"local 0:1.0 0 0x1000\n", "m.txt:1: no device at 0:1.0 (its device line must come first)"},
        {"device 0:1.0 plain vendor=1 device=2\nlocal 0:1.0 0x1000 0\n",
         "m.txt:2: local memory of size 0"},
        {"device 0:1.0 plain vendor=1 device=2\nlocal 0:1.0 0xfffff000 0x2000\n",
         "m.txt:2: local memory must be inside the 32-bit local bus"},
        {"device 0:b.0 tesselr3\nlocal 0:b.0 0 0x1000\nlocal 0:b.0 0x4000 0x1000\n"
         "local 0:b.0 0x800 0x1000\n",
         "m.txt:4: local memory overlaps that of line 2"},
        {"device 0:1.0 plain vendor=1 device=2\neeprom 0:1.0 62 1 2 3\n",
         "m.txt:2: EEPROM words beyond word 63"},
        {"device 0:b.0 tesselr3\nlcr 0:b.0 6 1\n", "m.txt:2: register offset '6' is not a multiple of 4"},
        {"device 0:b.0 tesselr3\nlcr 0:b.0 0xf8 1 2 3\n", "m.txt:2: local configuration registers beyond offset 0xfc"},
        {"device 0:b.0 tesselr3\nlcr 0:b.0 0x28 1 2 3\n", "m.txt:1: no local configuration register at 0x30"},
        {"device 0:d.0 parvel\nlcr 0:d.0 0x54 1\n", "m.txt:1: no local configuration register at 0x54"},
        {"fault gremlins\n", "m.txt:1: unknown fault 'gremlins'"},
        {"fault all_ones\n", "m.txt:1: usage: fault all_ones BUS:DEV.FN"},
    };
    for (auto& c : cases) {
        // A fresh string for each case, so a message left by the previous one cannot satisfy the
        // comparison.
        std::string e;
        EXPECT_EQ(sim::build_machine(c.text, "m.txt", &e), nullptr) << c.text;
        EXPECT_EQ(e, c.message);
    }
    // As deep as routing goes, the last bus answers.
    std::string e;
    // The 33rd bridge sits on bus 32 and leads to bus 33. One more, as in the table's chain of 34,
    // is refused at its own line.
    auto m = sim::build_machine(bridge_chain(33), "m.txt", &e);
    ASSERT_TRUE(m) << e;
    EXPECT_TRUE(m->function_at(32, 0, 0));
}

// The site is packed as bus << 8 | device << 3 | function, so 0:1f.7 gives 0x1F << 3 | 7 = 0xFF.
TEST(Description, FaultSwitches) {
    std::string e;
    auto m = sim::build_machine(
        "fault no_pci_bios\nfault eeprom_never_ready\nfault eeprom_stuck_high\nfault all_ones 0:1f.7\n",
        "f", &e);
    ASSERT_TRUE(m) << e;
    EXPECT_TRUE(m->faults().no_pci_bios);
    EXPECT_TRUE(m->faults().eeprom_never_ready);
    EXPECT_TRUE(m->faults().eeprom_data_stuck_high);
    EXPECT_EQ(m->faults().all_ones_site, 0xFF);
}

TEST(ProcessMachine, UnreadableOrBrokenFileStopsWithOneLine) {
    std::string bad = testing::TempDir() + "/broken.machine";
    { std::ofstream(bad) << "ram 1M\n\nram twice\n"; }
    // Called inside EXPECT_EXIT, so the changed environment and the dropped machine stay in the
    // child. Clearing the machine first makes machine() build from the file just named.
    auto run = [](const std::string& file) {
        setenv("KAVRIN_MACHINE", file.c_str(), 1);
        sim::set_machine(nullptr);
        sim::machine();
    };
    EXPECT_EXIT(run(bad), testing::ExitedWithCode(1), "^" + bad + ":3: bad RAM size 'twice'\n$");
    EXPECT_EXIT(run("/nonexistent.machine"), testing::ExitedWithCode(1),
                "^/nonexistent.machine:0: cannot read the machine file \\(No such file or directory\\)\n$");
    // A directory in place of a file must fail the same way. The system's reason is left out of
    // the pattern.
    EXPECT_EXIT(run(testing::TempDir()), testing::ExitedWithCode(1), ":0: cannot read the machine file");
    std::remove(bad.c_str());
}

// 3M differs from the default's 32M, so the RAM size alone tells which machine was built.
TEST(ProcessMachine, BuiltFromKavrinMachineOrTheDefault) {
    std::string good = testing::TempDir() + "/good.machine";
    { std::ofstream(good) << "ram 3M\n"; }
    setenv("KAVRIN_MACHINE", good.c_str(), 1);
    sim::set_machine(nullptr);
    EXPECT_EQ(sim::machine().ram_size(), 3u << 20);
    unsetenv("KAVRIN_MACHINE");
    // Without this the 3M machine would still be in place, and the removed variable would not be
    // noticed.
    sim::set_machine(nullptr);
    EXPECT_EQ(sim::machine().ram_size(), 32u << 20);
    // Drops the default machine, so that a later test in this process does not inherit it.
    sim::set_machine(nullptr);
    std::remove(good.c_str());
}
