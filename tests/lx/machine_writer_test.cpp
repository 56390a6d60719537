// --save-machine: the description of the PC kavrinlx runs on, written from
// the fake sysfs tree and built back into a simulated PC that shows the
// same configuration bytes and BAR sizes.
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "fake_tree.h"
#include "lx/lx.h"
#include "platform/sim/chips/bridge_chip.h"
#include "tests/support/other_user.h"
#include "platform/sim/sim.h"

namespace {

class MachineWriter : public lx_test {
protected:
    std::string saved() {
        std::ifstream in(dir + "/machine.txt");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    uint32_t read(sim::Machine& m, int bus, int dev, int reg) {
        m.io_write(0xCF8, 0x80000000u | bus << 16 | dev << 11 | reg, 4);
        return m.io_read(0xCFC, 4);
    }
    uint32_t size_mask(sim::Machine& m, int bus, int dev, int reg) {
        m.io_write(0xCF8, 0x80000000u | bus << 16 | dev << 11 | reg, 4);
        uint32_t old = m.io_read(0xCFC, 4);
        m.io_write(0xCFC, 0xFFFFFFFF, 4);
        uint32_t v = m.io_read(0xCFC, 4);
        m.io_write(0xCFC, old, 4);
        return v;
    }
};

TEST_F(MachineWriter, WritesWhatTheSimulatedPcShowsAgain) {
    std::string a = add_function(0, 0, 4, 0, 0x1234, 0x11e8);
    // COMMAND, class, a 64-bit prefetchable BAR at 0xfd000000, a capability at 0x40.
    write_file(a, {0x07, 0x00, 0x10, 0x00, 0x10, 0x00, 0xff, 0x00}, 4);
    write_file(a, {0x0c, 0x00, 0x00, 0xfd, 0x00, 0x00, 0x00, 0x00}, 0x10);
    write_file(a, {0x40}, 0x34);
    write_file(a, {0x05, 0x00, 0x80, 0x00}, 0x40);
    set_bars(a, {{0, 0xfd000000, 0x100000, 0x14220c}});
    std::string b = add_function(0, 2, 0, 0, 0x1af4, 0x1041, 4096);  // PCI Express: the extended space too
    write_file(b, {0x01, 0x00, 0x01, 0x15}, 0x100);
    std::string mm = sysfs() + "/firmware/memmap/1";
    std::filesystem::create_directories(mm);
    write_file(mm + "/start", {'0', 'x', '1', '0', '0', '0', '0', '0', '\n'});
    write_file(mm + "/end", {'0', 'x', '3', 'f', 'f', 'd', 'f', 'f', 'f', 'f', '\n'});
    write_file(mm + "/type", {'S', 'y', 's', 't', 'e', 'm', ' ', 'R', 'A', 'M', '\n'});

    captured_stdout_begin();
    EXPECT_EQ(lx_save_machine((dir + "/machine.txt").c_str(), false), 0);
    EXPECT_EQ(captured_stdout_end(), "Wrote 2 PCI functions to " + dir + "/machine.txt\n");
    std::string text = saved();
    EXPECT_NE(text.find("\nram 0x3ffe0000\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n0000:00:04.0 00ff: 1234:11e8 (rev 10)\n"
                        "\tRegion 0: Memory at fd000000 (64-bit, prefetchable) [size=1M]\n00: 34 12 e8 11"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\n100: 01 00 01 15 "), std::string::npos);

    std::string e;
    auto m = sim::build_machine(text, dir + "/machine.txt", &e);
    ASSERT_TRUE(m) << e;
    EXPECT_EQ(m->ram_size(), 0x3ffe0000u);
    for (int reg = 0; reg < 256; reg += 4) {
        std::vector<uint8_t> want = read_file(a, size_t(reg), 4);
        EXPECT_EQ(read(*m, 0, 4, reg), uint32_t(want[0] | want[1] << 8 | want[2] << 16 | want[3] << 24)) << reg;
    }
    EXPECT_EQ(size_mask(*m, 0, 4, 0x10), 0xFFF0000Cu);
    EXPECT_EQ(read(*m, 2, 0, 0), 0x10411af4u);  // a root bus of its own: no bridge in the tree leads to it
}

TEST_F(MachineWriter, UnwritableFileIsOneLineAndStatusOne) {
    add_function(0, 0, 4, 0, 0x1234, 0x11e8);
    testing::internal::CaptureStderr();
    EXPECT_EQ(lx_save_machine((dir + "/no/such/dir/m.txt").c_str(), false), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "kavrinlx: " + dir + "/no/such/dir/m.txt: No such file or directory\n");
}

// --save-machine=/dev/stdout > FILE: the confirmation goes to the error
// stream, or it would be a line of the description that no reader takes.
TEST_F(MachineWriter, ADescriptionOnStandardOutputIsNothingButTheDescription) {
    add_function(0, 0, 4, 0, 0x1234, 0x11e8);
    captured_stdout_begin();
    testing::internal::CaptureStderr();
    EXPECT_EQ(lx_save_machine("/dev/stdout", false), 0);
    std::string err = testing::internal::GetCapturedStderr();
    std::string text = captured_stdout_end();
    EXPECT_EQ(err, "Wrote 1 PCI functions to /dev/stdout\n");
    std::string e;
    EXPECT_TRUE(sim::build_machine(text, "/dev/stdout", &e)) << e;
}

// A description that cannot be written whole (here the file-size limit, as
// a full disk would) leaves the earlier one as it was, and no file beside it.
TEST_F(MachineWriter, AnEarlierDescriptionStaysWholeWhenTheNewOneCannotBeWritten) {
    add_function(0, 0, 4, 0, 0x1234, 0x11e8);
    std::ofstream(dir + "/machine.txt") << "old\n";
    struct rlimit limit;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
    struct rlimit small = limit;
    small.rlim_cur = 120;  // less than the description's two comment lines
    auto* previous = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    testing::internal::CaptureStderr();
    int status = lx_save_machine((dir + "/machine.txt").c_str(), false);
    setrlimit(RLIMIT_FSIZE, &limit);
    signal(SIGXFSZ, previous);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "kavrinlx: " + dir + "/machine.txt: File too large\n");
    EXPECT_EQ(saved(), "old\n");
    for (const auto& e : std::filesystem::directory_iterator(dir))
        EXPECT_NE(e.path().filename().string().rfind(".kavrin-", 0), 0u) << e.path();
}

// Run with sudo, the program writes as root: a link that another user put
// in a shared sticky directory, which the kernel would not let root follow,
// is refused with the kernel's reason, and the file behind it is untouched.
TEST_F(MachineWriter, ALinkTheKernelWouldNotFollowIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to plant the link as another user";
    kt::protected_names protection;
    if (!protection.ok()) GTEST_SKIP() << protection.why();
    add_function(0, 0, 4, 0, 0x1234, 0x11e8);
    std::filesystem::create_directory(dir + "/private");
    std::ofstream(dir + "/private/victim") << "secret\n";
    std::filesystem::create_directory(dir + "/shared");
    chmod(dir.c_str(), 0755);
    chmod((dir + "/shared").c_str(), 01777);
    std::string evil = dir + "/shared/evil.txt";
    ASSERT_TRUE(kt::as_user(kt::NOBODY, kt::NOBODY,
                            [&] { return symlink((dir + "/private/victim").c_str(), evil.c_str()) == 0; }));
    testing::internal::CaptureStderr();
    EXPECT_EQ(lx_save_machine(evil.c_str(), false), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "kavrinlx: " + evil + ": Permission denied\n");
    std::ifstream in(dir + "/private/victim");
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_EQ(s.str(), "secret\n");
}

// A fake board: the simulated PC's TesselR3 and Parvel boards, listed in the
// fake tree with their configuration bytes, their ports served by the
// simulated PC.  The copy shows the registers lcr reads and the EEPROM words
// re reads; the original's EEPROM and control register are as they were.
sim::Machine* board_pc = nullptr;
uint32_t board_in(uint16_t port, int width) { return board_pc->io_read(port, width); }
void board_out(uint16_t port, uint32_t value, int width) { board_pc->io_write(port, value, width); }
int granted(unsigned long, unsigned long, int) { return 0; }
int granted_iopl(int) { return 0; }
const lx_port_ops board_ops{granted, granted_iopl, board_in, board_out};

class BoardCopy : public MachineWriter {
protected:
    struct chip {
        int dev;
        uint16_t control;  // the EEPROM control register
        std::vector<uint16_t> lcr;
    };
    const std::vector<chip> chips{{0xb, 0x6C, {0x00, 0x04, 0x08, 0x18, 0x2C, 0xF0, 0xF4, 0xF8}},
                                  {0xd, 0x50, {0x00, 0x14, 0x28, 0x3C, 0x4C, 0x50}}};
    std::unique_ptr<sim::Machine> pc = sim::build_default_machine();

    sim::BridgeChip& at(sim::Machine& m, int dev) {
        return *dynamic_cast<sim::BridgeChip*>(m.function_at(0, dev, 0));
    }
    uint16_t iobase(sim::Machine& m, int dev) { return uint16_t(read(m, 0, dev, 0x14) & 0xFFFC); }

    void SetUp() override {
        MachineWriter::SetUp();
        board_pc = pc.get();
        for (const chip& c : chips) {
            std::vector<uint8_t> bytes;
            for (int r = 0; r < 256; r += 4)
                for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(read(*pc, 0, c.dev, r) >> 8 * i));
            write_file(add_function(0, 0, unsigned(c.dev), 0, 0, 0), bytes);
            // Registers and words that no default board has.
            for (uint16_t reg : c.lcr)
                if (reg != c.control) pc->io_write(uint16_t(iobase(*pc, c.dev) + reg), 0x5a000000u | reg << 4, 4);
            for (int w = 0; w < 64; ++w) at(*pc, c.dev).eeprom().set_word(w, uint16_t(0x1000 * c.dev + w * 3));
        }
        lx_set_port_ops(&board_ops);
    }
    void TearDown() override {
        board_pc = nullptr;
        MachineWriter::TearDown();
    }
};

TEST_F(BoardCopy, CarriesTheLocalConfigurationRegistersAndOnRequestTheEeprom) {
    for (bool eeprom : {false, true}) {
        SCOPED_TRACE(eeprom);
        std::vector<uint32_t> control;
        for (const chip& c : chips) control.push_back(pc->io_read(uint16_t(iobase(*pc, c.dev) + c.control), 4));
        testing::internal::CaptureStderr();
        captured_stdout_begin();
        ASSERT_EQ(lx_save_machine((dir + "/machine.txt").c_str(), eeprom), 0);
        captured_stdout_end();
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, eeprom ? "kavrinlx: --save-machine: 0000:00:0b.0: EEPROM read through its control "
                                "register's pins (not written)\n"
                                "kavrinlx: --save-machine: 0000:00:0d.0: EEPROM read through its control "
                                "register's pins (not written)\n"
                              : "");
        std::string text = saved(), e;
        EXPECT_EQ(text.find("eeprom ") != std::string::npos, eeprom) << text;
        auto copy = sim::build_machine(text, dir + "/machine.txt", &e);
        ASSERT_TRUE(copy) << e << text;
        for (size_t k = 0; k < chips.size(); ++k) {
            const chip& c = chips[k];
            for (uint16_t reg : c.lcr)
                EXPECT_EQ(copy->io_read(uint16_t(iobase(*copy, c.dev) + reg), 4),
                          pc->io_read(uint16_t(iobase(*pc, c.dev) + reg), 4))
                    << c.dev << " " << reg;
            for (int w = 0; w < 64; ++w) {
                EXPECT_EQ(at(*pc, c.dev).eeprom().word(w), uint16_t(0x1000 * c.dev + w * 3));
                // Without the EEPROM the copy's is the default board's.
                EXPECT_EQ(at(*copy, c.dev).eeprom().word(w) == at(*pc, c.dev).eeprom().word(w), eeprom) << w;
            }
            // The part is deselected again, its other bits as they were.
            EXPECT_EQ(pc->io_read(uint16_t(iobase(*pc, c.dev) + c.control), 4), control[k]);
            // The copy keeps its board memory beside the EEPROM.
            EXPECT_FALSE(at(*copy, c.dev).local_bus().read(c.dev == 0xb ? 0x10000000 : 0, 4) == 0xFFFFFFFFu &&
                         at(*copy, c.dev).local_bus().read(c.dev == 0xb ? 0x10000004 : 4, 4) == 0xFFFFFFFFu);
        }
    }
}

TEST_F(BoardCopy, RefusedPortsLeaveTheBoardOutWithOneLine) {
    lx_set_port_ops(nullptr);
    fake_ports::refuse_ioperm = EPERM;
    fake_ports::clear();
    static const lx_port_ops refusing{
        [](unsigned long, unsigned long, int) { errno = EPERM; return -1; },
        [](int) { errno = EPERM; return -1; }, board_in, board_out};
    lx_set_port_ops(&refusing);
    testing::internal::CaptureStderr();
    captured_stdout_begin();
    ASSERT_EQ(lx_save_machine((dir + "/machine.txt").c_str(), true), 0);
    std::string out = captured_stdout_end();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE((out + err).find("kavrinlx: --save-machine: 0000:00:0b.0: its board's registers are left out\n"),
              std::string::npos)
        << out << err;
    EXPECT_EQ(saved().find("lcr "), std::string::npos);
    EXPECT_EQ(saved().find("eeprom "), std::string::npos);
}

}  // namespace
