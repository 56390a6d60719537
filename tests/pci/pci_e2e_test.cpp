// The bridge commands as a person at the keyboard uses them: build/kavrin on
// the simulated boards under a pseudo-terminal.  The default machine carries
// a TesselR3 (the first board of the maker, 1 MiB SRAM at local 0x10000000,
// registers at local 0x30000000), a TesselSD and a Parvel.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/monitor_session.h"
#include "tests/support/scratch_dir.h"

namespace {

// The sessions of these tests: 60 rows, and more variables on top of the
// environment every monitor test starts from.
struct Monitor : kt::monitor_session {
    bool start(const std::vector<std::string>& env = {}, const std::string& program = kt::kavrin_path()) {
        auto opt = kt::monitor_options(program);
        opt.rows = 60;
        for (const auto& e : env) opt.env_set.push_back(e);
        return kt::monitor_session::start(opt);
    }
    // Waits for a prompt of the DMA dialog and returns what it shows as the
    // current value; then types the answer (keys, without the Enter).
    std::string answer(const std::string& prompt, const std::string& keys) {
        if (!p.expect(prompt)) return "<no prompt '" + prompt + "'> " + p.rest();
        auto cur = p.read_until(")");
        p.type(keys + "\r");
        if (!cur) return "<no value>";
        return cur->substr(cur->find(':') + 1);
    }
};

std::vector<std::string> lines_of(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// Register lines ("0x004: 0x02b00147   Status|Command") of a listing.
const std::regex REG_LINE(R"(0x([0-9a-f]{3}): 0x([0-9a-f]{8})   (.*))");

struct RegLine {
    unsigned reg;
    uint32_t value;
    std::string name;
};

std::vector<RegLine> reg_lines(const std::string& s) {
    std::vector<RegLine> out;
    for (const auto& l : lines_of(s)) {
        std::smatch m;
        if (std::regex_match(l, m, REG_LINE))
            out.push_back({unsigned(std::stoul(m[1], nullptr, 16)), uint32_t(std::stoul(m[2], nullptr, 16)), m[3]});
    }
    return out;
}

// The values of a dump line ("00100000 5403 5a4c ...  chars").
std::vector<uint32_t> dump_values(const std::string& s) {
    std::vector<uint32_t> out;
    for (const auto& l : lines_of(s)) {
        if (l.size() < 9 || l[8] != ' ') continue;
        std::istringstream in(l.substr(9, l.find("  ", 9) - 9));
        for (std::string w; in >> w;)
            if (w != "-") out.push_back(uint32_t(std::stoul(w, nullptr, 16)));
    }
    return out;
}

// Logical device numbers of the three boards, from the start-up listing.
struct Boards {
    int r3 = -1, sd = -1, parvel = -1;
};

Boards find_boards(Monitor& mon) {
    Boards b;
    std::vector<int> tessels;
    const std::regex row(R"( ([ *]) {4,5}(\d+)   \d\d:0x[0-9a-f]{2} 0x([0-9a-f]{4}):0x([0-9a-f]{4}) .*)");
    for (const auto& l : lines_of(mon.startup)) {
        std::smatch m;
        if (!std::regex_match(l, m, row) || m[3] != "5a4c") continue;
        if (m[4] == "5403") tessels.push_back(std::stoi(m[2]));
        if (m[4] == "5056") b.parvel = std::stoi(m[2]);
    }
    for (int d : tessels) {
        mon.command("dev " + std::to_string(d));
        auto r = reg_lines(mon.command("rtr 70"));
        if (r.size() == 1 && r[0].value == 0x54535a4c)
            b.sd = d;
        else if (b.r3 < 0)
            b.r3 = d;
    }
    if (b.r3 >= 0) mon.command("dev " + std::to_string(b.r3));
    return b;
}

class PciE2e : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mon.start()) << mon.p.error() << mon.p.text();
        boards = find_boards(mon);
        ASSERT_GE(boards.r3, 0) << mon.startup;
        ASSERT_GE(boards.sd, 0) << mon.startup;
        ASSERT_GE(boards.parvel, 0) << mon.startup;
    }
    void TearDown() override { mon.quit(); }
    void dev(int d) { EXPECT_EQ(mon.command("dev " + std::to_string(d)), ""); }
    // A variable's value, from the vars listing.
    uint32_t var(const std::string& name) {
        for (const auto& l : lines_of(mon.command("vars")))
            if (l.rfind(name + " = ", 0) == 0) return uint32_t(std::stoul(l.substr(name.size() + 3), nullptr, 16));
        ADD_FAILURE() << "no variable " << name;
        return 0;
    }
    uint32_t reg(const std::string& cmd) {
        auto r = reg_lines(mon.command(cmd));
        EXPECT_EQ(r.size(), 1u) << cmd;
        return r.empty() ? 0xDEADBEEF : r[0].value;
    }
    Monitor mon;  // on the default machine
    Boards boards;
};

// --- start-up and the registry ---------------------------------------------

TEST_F(PciE2e, StartUpSelectsTheFirstBoardAndPublishesItsVariables) {
    EXPECT_NE(mon.startup.find("Host buffer (hbuf) is at PCI address:0x"), std::string::npos) << mon.startup;
    EXPECT_NE(mon.startup.find("sel logdev bus:dev  VenID:DevID    memRTR   ioRTR  Space0(s0)\n"), std::string::npos);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(mon.startup, m, std::regex(R"( \* {4,5}(\d+)   \d\d:0x[0-9a-f]{2} 0x5a4c:0x5403 )")))
        << mon.startup;
    EXPECT_EQ(std::stoi(m[1]), boards.r3);
    // The variables in the order of their creation.
    std::string vars = mon.command("vars");
    std::vector<std::string> names;
    for (const auto& l : lines_of(vars)) names.push_back(l.substr(0, l.find(" = ")));
    EXPECT_EQ(names, (std::vector<std::string>{"s0", "s1", "s2", "s3", "hbuf", "regbase", "membase", "y", "n"}))
        << vars;
    EXPECT_NE(vars.find("regbase = 30000000\n"), std::string::npos);
    EXPECT_NE(vars.find("membase = 10008000\n"), std::string::npos);
}

TEST_F(PciE2e, RegistryCommands) {
    std::string listing = mon.command("dev");
    ASSERT_EQ(listing.rfind("sel logdev bus:dev", 0), 0u) << listing;
    struct {
        std::string keys, output;
    } steps[] = {
        {"dev 64", "Device 100 not in registry\n"},
        {"dev 10000", "Device 65536 not in registry\n"},
        // The selection is kept by the failures above and by regdevs.
        {"dev", listing},
        {"regdevs", listing},
    };
    for (auto& s : steps) EXPECT_EQ(mon.command(s.keys), s.output) << s.keys;
    // finddev reads no arguments: the shell goes on with them as expressions.
    std::string fd = mon.command("finddev 1 2 3");
    EXPECT_EQ(fd.rfind("Call a programmer! Function finddev() not yet written\n", 0), 0u) << fd;
    // dev N selects silently and s0 follows the new device's BAR2.
    dev(boards.parvel);
    std::string sel = mon.command("dev");
    EXPECT_TRUE(std::regex_search(sel, std::regex(" \\* {4,5}" + std::to_string(boards.parvel) + "   .*0x5a4c:0x5056")))
        << sel;
    EXPECT_EQ(var("s0"), reg("pcr 18"));
}

// --- register consoles -------------------------------------------------------

struct ConsoleCase {
    const char* name;
    int Boards::*board;
    std::string cmd;
    std::string title;
    unsigned first, last;  // listed offsets
    // One register to set and read back (empty: list only), and its name.
    std::string set_reg, set_val, set_name;
};

class Consoles : public PciE2e, public testing::WithParamInterface<ConsoleCase> {};

TEST_P(Consoles, ListAndSetWithNames) {
    const ConsoleCase& c = GetParam();
    dev(boards.*c.board);
    std::string out = mon.command(c.cmd);
    auto ls = lines_of(out);
    ASSERT_FALSE(ls.empty());
    EXPECT_EQ(ls[0], c.title);
    auto regs = reg_lines(out);
    ASSERT_EQ(regs.size(), (c.last - c.first) / 4 + 1) << out;
    for (size_t i = 0; i < regs.size(); ++i) {
        EXPECT_EQ(regs[i].reg, c.first + 4 * i);
        EXPECT_LE(regs[i].name.size(), 57u);
        EXPECT_FALSE(regs[i].name.empty());
    }
    if (c.set_reg.empty()) return;
    EXPECT_EQ(mon.command(c.cmd + " " + c.set_reg + " " + c.set_val), "");
    std::string one = mon.command(c.cmd + " " + c.set_reg);
    auto r = reg_lines(one);
    ASSERT_EQ(r.size(), 1u) << one;
    EXPECT_EQ(r[0].value, uint32_t(std::stoul(c.set_val, nullptr, 16)));
    EXPECT_EQ(r[0].name, c.set_name);
}

INSTANTIATE_TEST_SUITE_P(
    ThreeChips, Consoles,
    testing::Values(
        ConsoleCase{"pcr_r3", &Boards::r3, "pcr", "PCI Configuration Registers", 0, 0x3C, "3c", "10b",
                    "Max_Lat|Min_Gnt|Interrupt Pin|Interrupt Line"},
        ConsoleCase{"pcr_sd", &Boards::sd, "pcr", "PCI Configuration Registers", 0, 0x3C, "3c", "10a",
                    "Max_Lat|Min_Gnt|Interrupt Pin|Interrupt Line"},
        ConsoleCase{"pcr_parvel", &Boards::parvel, "pcr", "PCI Configuration Registers", 0, 0x3C, "3c", "109",
                    "Max_Lat|Min_Gnt|Interrupt Pin|Interrupt Line"},
        ConsoleCase{"lcr_r3", &Boards::r3, "lcr", "Tessel: Local Configuration Registers", 0, 0x2C, "1c", "ffff0000",
                    "Range for Direct Master to PCI"},
        ConsoleCase{"lcr_sd", &Boards::sd, "lcr", "Tessel: Local Configuration Registers", 0, 0x2C, "20",
                    "80000000", "LocBaseAddr for Direct Master to PCI Memory"},
        ConsoleCase{"lcr_parvel", &Boards::parvel, "lcr", "Parvel: Local Configuration Registers", 0, 0x50, "50",
                    "8001234",  // bit 27 reads the EEPROM's data line, pulled up
                    // Cut after 57 characters.
                    "CNTRL: EEPROM Control, PCI Slave Response, User I/O Contr"},
        ConsoleCase{"rtr_r3", &Boards::r3, "rtr", "Shared Run Time Registers", 0x40, 0x70, "44", "a5a5a5a5",
                    "Mailbox Register 1"},
        ConsoleCase{"rtr_sd", &Boards::sd, "rtr", "Shared Run Time Registers", 0x40, 0x70, "5c", "5a5a5a5a",
                    "Mailbox Register 7"},
        // A Parvel's registers 0x40 on are its chip selects; the names stay
        // those of the Tessel runtime registers.
        ConsoleCase{"rtr_parvel", &Boards::parvel, "rtr", "Shared Run Time Registers", 0x40, 0x70, "40", "30000",
                    "Mailbox Register 0"},
        ConsoleCase{"ldr_r3", &Boards::r3, "ldr", "Local DMA Registers", 0x100, 0x130, "118", "123450",
                    "DMA Ch 1 PCI Address"},
        ConsoleCase{"ldr_sd", &Boards::sd, "ldr", "TesselSD: Local DMA Registers", 0x94, 0xB0, "9c", "10000040",
                    "DMA Ch 1 Local Address"},
        ConsoleCase{"ldr_parvel", &Boards::parvel, "ldr", "Local DMA Registers", 0x100, 0x130, "", "", ""},
        ConsoleCase{"eep_r3", &Boards::r3, "eep", "Tessel EEPROM", 0, 0x50, "10", "12345678", "Mailbox 1"},
        ConsoleCase{"eep_parvel", &Boards::parvel, "eep", "Parvel EEPROM", 0, 0x60, "5c", "0000abcd",
                    "INTCSR; Interrupt Control/Status"}),
    [](const testing::TestParamInfo<ConsoleCase>& i) { return std::string(i.param.name); });

TEST_F(PciE2e, ConsoleArgumentsOutsideTheRangeListEverything) {
    struct {
        std::string keys;
        size_t lines;
    } cases[] = {{"pcr 40", 16}, {"rtr 3c", 13}, {"pcr 6", 1}};
    for (auto& c : cases) EXPECT_EQ(reg_lines(mon.command(c.keys)).size(), c.lines) << c.keys;
    auto r = reg_lines(mon.command("pcr 6"));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].reg, 6u);
    EXPECT_EQ(r[0].name, "Status|Command");
    r = reg_lines(mon.command("eep 18"));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].name, "Local Base Address (Re-Map) for PCI to Local Address Spac");
}

// --- EEPROM copies -------------------------------------------------------------

TEST_F(PciE2e, ReadEepromToHbufShowsTheWordsOfTheConsole) {
    EXPECT_EQ(mon.command("re"), "Read EEPROM: reading to hbuf\n");
    // The words lie in the machine's order, lower byte first.
    auto bytes = dump_values(mon.command("db hbuf l 80"));
    ASSERT_EQ(bytes.size(), 128u);
    std::vector<uint32_t> words;
    for (size_t i = 0; i < bytes.size(); i += 2) words.push_back(bytes[i] | bytes[i + 1] << 8);
    auto regs = reg_lines(mon.command("eep"));
    ASSERT_EQ(regs.size(), 21u);
    for (const auto& r : regs) {
        EXPECT_EQ(words[r.reg / 2], r.value >> 16) << std::hex << r.reg;
        EXPECT_EQ(words[r.reg / 2 + 1], r.value & 0xFFFF) << std::hex << r.reg;
    }
    EXPECT_EQ(words[0], 0x5403u);
    EXPECT_EQ(words[1], 0x5a4cu);
}

TEST_F(PciE2e, ReadAndWriteRangesAndTheirErrors) {
    struct {
        std::string keys, output;
    } steps[] = {
        {"f hbuf l 400 ee", ""},
        {"re hbuf+100", ""},          // a start only: 64 words
        {"re hbuf+200 l 64", ""},     // 100 words asked: 64
        {"re hbuf+300 l 2", ""},
        {"we hbuf", "Parameter error in Write EEPROM: \n"},
        {"we hbuf l 41", "Parameter error in Write EEPROM: \n"},
    };
    for (auto& s : steps) EXPECT_EQ(mon.command(s.keys), s.output) << s.keys;
    auto full = dump_values(mon.command("dw hbuf+100 l 80"));
    auto capped = dump_values(mon.command("dw hbuf+200 l 82"));
    auto two = dump_values(mon.command("dw hbuf+300 l 6"));
    ASSERT_EQ(capped.size(), 65u);
    EXPECT_EQ(std::vector<uint32_t>(capped.begin(), capped.begin() + 64), full);
    EXPECT_EQ(capped[64], 0xeeeeu);
    ASSERT_EQ(two.size(), 3u);
    EXPECT_EQ(two[0], full[0]);
    EXPECT_EQ(two[2], 0xeeeeu);
}

// Mailbox 0 lies in words 6 and 7 of the image; the chip loads it into
// runtime register 0x40 at power-on.
void change_mailbox_and_write_back(Monitor& mon) {
    struct {
        std::string keys, output;
    } steps[] = {
        {"re hbuf", ""},
        {"ew hbuf+c 1234 5678", ""},
        {"we hbuf l 40", ""},
        {"f hbuf l 80 0", ""},
        {"re hbuf", ""},
    };
    for (auto& s : steps) EXPECT_EQ(mon.command(s.keys), s.output) << s.keys;
    auto w = dump_values(mon.command("dw hbuf+c l 4"));
    EXPECT_EQ(w, (std::vector<uint32_t>{0x1234, 0x5678}));
}

TEST_F(PciE2e, ChangedImageWrittenBackReadsBackChanged) {
    auto before = dump_values((mon.command("re"), mon.command("dw hbuf l 80")));
    change_mailbox_and_write_back(mon);
    auto after = dump_values(mon.command("dw hbuf l 80"));
    ASSERT_EQ(after.size(), 64u);
    before[6] = 0x1234;
    before[7] = 0x5678;
    EXPECT_EQ(after, before);
    auto r = reg_lines(mon.command("eep c"));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].value, 0x12345678u);
    EXPECT_EQ(r[0].name, "Mailbox 0");
}

// --- machines of their own ------------------------------------------------------

// A TesselR3 board line set whose EEPROM makes BAR2 show the 1 MiB SRAM at
// local 0x10000000; extra lines follow.
std::string r3_board(const std::string& extra_options = "") {
    return "device 0:b.0 tesselr3" + extra_options +
           "\n"
           "local 0:b.0 0x10000000 0x100000\n"
           "eeprom 0:b.0 0 0x5403 0x5a4c 0x0680 0 0 0x0100 0 0 0 0 0xfff0 0 0x1000 0x0001 0 0 0 0 0 0 0 0 0 3\n";
}

// A scratch directory with the machine file; removed with what is in it.
class MachineDir {
public:
    explicit MachineDir(const std::string& text) {
        if (!dir_.empty()) std::ofstream(dir_ + "/machine.txt") << text;
    }
    std::vector<std::string> env() const { return {"KAVRIN_MACHINE=" + dir_ + "/machine.txt"}; }

private:
    kt::scratch_dir scratch_{"pci"};
    const std::string& dir_ = scratch_.path();
};

struct StartCase {
    const char* name;
    std::string machine;
    std::string startup;  // in the start-up text
    // Lines typed afterwards and their output.
    std::vector<std::pair<std::string, std::string>> steps;
};

class StartUp : public testing::TestWithParam<StartCase> {};

TEST_P(StartUp, ReportsAndGuards) {
    const StartCase& c = GetParam();
    MachineDir m(c.machine);
    Monitor mon;
    ASSERT_TRUE(mon.start(m.env())) << mon.p.error() << mon.p.text();
    EXPECT_NE(mon.startup.find(c.startup), std::string::npos) << mon.startup;
    for (const auto& [keys, out] : c.steps) EXPECT_EQ(mon.command(keys), out) << keys;
    mon.quit();
}

const std::string NONE = "No PCI devices in registry\n";

INSTANTIATE_TEST_SUITE_P(
    Machines, StartUp,
    testing::Values(
        StartCase{"NoPciBios",
                  "fault no_pci_bios\n" + r3_board(),
                  "InitPciBios() failure initializing PCI BIOS\n",
                  {{"dev", "sel logdev bus:dev  VenID:DevID    memRTR   ioRTR  Space0(s0)\nNo PCI devices in registry"},
                   // The arguments are taken off the line: no values are shown.
                   {"pcr 4 7", NONE},
                   {"rtr", NONE},
                   {"lcr 0", NONE},
                   {"ldr", NONE},
                   {"eep 0 0", NONE},
                   {"re", NONE},
                   {"we 1000 l 40", NONE},
                   {"idma", NONE},
                   {"dma", NONE},
                   // Not defined by a failed start-up.
                   {"regbase", "??? regbase\n"}}},
        StartCase{"NoBoardOfTheMaker",
                  "device 0:0.0 plain vendor=0x7e11 device=0x0100 class=0x060000\n"
                  "device 0:3.0 plain vendor=0x6b4d device=0x0900 bar0=mem:4K\n",
                  "InitPci() could not find device with Zelkor Vendor ID (0x5a4c)\n",
                  // The last device is left selected; its BAR2 is empty.
                  {{"rtr 40", "Device 1: BAR1 holds no I/O base (0x00000000)\n"}}},
        StartCase{"RegistryFull", "fault many_devices\n" + r3_board(),
                  "InitPci() warning: logical device registry full (100 devices)\n", {}}),
    [](const testing::TestParamInfo<StartCase>& i) { return std::string(i.param.name); });

// A descriptor put where memory keeps nothing (the unused part of the
// chip's register block reads zero) links to local address 0, whose SRAM
// reads zero too: the chain shown never ends, and the listing stops.
TEST(PciE2eChain, ListingStopsOnAChainThatNeverEnds) {
    MachineDir m(r3_board() + "local 0:b.0 0 0x10000\n");
    Monitor mon;
    ASSERT_TRUE(mon.start(m.env())) << mon.p.error() << mon.p.text();
    mon.p.type("idma\r");
    for (auto [prompt, keys] : std::vector<std::pair<std::string, std::string>>{
             {"Tessel: DMA Channel (0 or 1)?", "0"},
             {"Chained mode (y or n)?", "y"},
             {"TesselSD: Descriptor in PCI space (y or n)?", "n"},
             {"Descriptor address?", "30000140"},
             {"Local to PCI (y or n)?", "n"},
             {"PCI Address (hbuf)?", "hbuf"},
             {"Local Address?", "10000000"},
             {"Count?", "10"},
             {"End of chain (y or n)?", "y"}})
        ASSERT_EQ(mon.answer(prompt, keys).find('<'), std::string::npos) << prompt;
    auto shown = mon.p.read_until("Program and start (y or n)?");
    ASSERT_TRUE(shown) << mon.p.rest();
    EXPECT_NE(shown->find("        L  0x30000140:  0x00000000 --> 0x00000000\n"
                          "        L  0x00000000:  0x00000000 --> 0x00000000\n"
                          "        L  0x00000000:  (already shown: the chain does not end)\n"),
              std::string::npos)
        << *shown;
    mon.p.type("n\r");
    mon.until_prompt();
    // Every window was released in order: space 0 is back on the SRAM.
    auto r = reg_lines(mon.command("lcr 4"));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].value, 0x10000001u);
    mon.quit();
}

// A machine file of its own whose TesselR3 keeps its EEPROM in a file: the
// change survives a restart and the chip loads it at power-on.
TEST(PciE2ePersist, EepromChangeSurvivesARestart) {
    MachineDir m("ram 32M\n" + r3_board(" eeprom_file=ee.txt"));
    const std::vector<std::string> env = m.env();
    {
        Monitor mon;
        ASSERT_TRUE(mon.start(env)) << mon.p.error() << mon.p.text();
        EXPECT_EQ(reg_lines(mon.command("rtr 40")).at(0).value, 0u);
        change_mailbox_and_write_back(mon);
        mon.quit();
    }
    Monitor mon;
    ASSERT_TRUE(mon.start(env)) << mon.p.error() << mon.p.text();
    auto e = reg_lines(mon.command("eep c"));
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].value, 0x12345678u);
    // Mailbox 0 is loaded from the image at power-on.
    auto r = reg_lines(mon.command("rtr 40"));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].value, 0x12345678u);
    EXPECT_EQ(r[0].name, "Mailbox Register 0");
    mon.quit();
}

// --- DMA -------------------------------------------------------------------------

struct Answer {
    std::string prompt, keys;
};

void dialog(Monitor& mon, const std::vector<Answer>& answers) {
    mon.p.type("idma\r");
    for (const auto& a : answers) {
        std::string cur = mon.answer(a.prompt, a.keys);
        ASSERT_EQ(cur.find('<'), std::string::npos) << cur;
    }
}

TEST_F(PciE2e, SingleTransfersInBothDirections) {
    EXPECT_EQ(mon.command("f hbuf l 20 a5 5a 0f f0"), "");
    EXPECT_EQ(mon.command("f s0 l 40 0"), "");
    dialog(mon, {{"Tessel: DMA Channel (0 or 1)?", "0"},
                 {"Chained mode (y or n)?", "n"},
                 {"Local to PCI (y or n)?", "n"},
                 {"PCI Address (hbuf)?", "hbuf"},
                 {"Local Address?", "10000000"},
                 {"Count?", "20"},
                 {"Program and start (y or n)?", "y"}});
    mon.until_prompt();
    EXPECT_EQ(dump_values(mon.command("db s0 l 20")), dump_values(mon.command("db hbuf l 20")));
    EXPECT_EQ(dump_values(mon.command("db s0 l 4")), (std::vector<uint32_t>{0xa5, 0x5a, 0x0f, 0xf0}));

    // And back: local to PCI on channel 1 into another part of hbuf.
    EXPECT_EQ(mon.command("f s0+100 l 10 3c"), "");
    EXPECT_EQ(mon.command("f hbuf+400 l 20 0"), "");
    dialog(mon, {{"Tessel: DMA Channel (0 or 1)?", "1"},
                 {"Chained mode (y or n)?", ""},
                 {"Local to PCI (y or n)?", "y"},
                 {"PCI Address (hbuf)?", "hbuf+400"},
                 {"Local Address?", "10000100"},
                 {"Count?", "10"},
                 {"Program and start (y or n)?", ""}});
    mon.until_prompt();
    auto back = dump_values(mon.command("db hbuf+400 l 11"));
    ASSERT_EQ(back.size(), 17u);
    EXPECT_EQ(std::vector<uint32_t>(back.begin(), back.begin() + 16), std::vector<uint32_t>(16, 0x3c));
    EXPECT_EQ(back[16], 0u) << "the count is kept";

    // dma repeats the last transfer with the settings idma left.
    EXPECT_EQ(mon.command("f s0+100 l 10 77"), "");
    EXPECT_EQ(mon.command("dma"), "");
    EXPECT_EQ(dump_values(mon.command("db hbuf+400 l 10")), std::vector<uint32_t>(16, 0x77));
}

// The TesselSD has one channel, programmed in its runtime registers; idma
// offers channel 1 there.
TEST_F(PciE2e, TesselSdSingleTransfer) {
    dev(boards.sd);
    EXPECT_EQ(mon.command("f hbuf+800 l 10 c3"), "");
    EXPECT_EQ(mon.command("f s0+40 l 10 0"), "");
    mon.p.type("idma\r");
    EXPECT_EQ(mon.answer("Tessel: DMA Channel (0 or 1)?", ""), "1");
    for (auto [prompt, keys] : std::vector<std::pair<std::string, std::string>>{
             {"Chained mode (y or n)?", "n"},
             {"Local to PCI (y or n)?", "n"},
             {"PCI Address (hbuf)?", "hbuf+800"},
             {"Local Address?", "10000040"},
             {"Count?", "10"},
             {"Program and start (y or n)?", "y"}})
        ASSERT_EQ(mon.answer(prompt, keys).find('<'), std::string::npos) << prompt;
    mon.until_prompt();
    EXPECT_EQ(dump_values(mon.command("db s0+40 l 10")), std::vector<uint32_t>(16, 0xc3));
    EXPECT_EQ(reg("ldr a0"), 0x10u);
}

TEST_F(PciE2e, ChainOfThreeMixedDescriptorsMovesAllBlocks) {
    EXPECT_EQ(mon.command("f hbuf+2000 l 10 11"), "");
    EXPECT_EQ(mon.command("f hbuf+2100 l 10 22"), "");
    EXPECT_EQ(mon.command("f s0+300 l 10 33"), "");
    EXPECT_EQ(mon.command("f s0+100 l 20 0"), "");
    EXPECT_EQ(mon.command("f hbuf+2300 l 10 0"), "");
    dialog(mon, {{"Tessel: DMA Channel (0 or 1)?", "0"},
                 {"Chained mode (y or n)?", "y"},
                 // 1: in PCI memory at hbuf+1000, PCI to local.
                 {"TesselSD: Descriptor in PCI space (y or n)?", "y"},
                 {"Descriptor address?", "hbuf+1000"},
                 {"Local to PCI (y or n)?", "n"},
                 {"PCI Address (hbuf)?", "hbuf+2000"},
                 {"Local Address?", "10000100"},
                 {"Count?", "10"},
                 {"End of chain (y or n)?", "n"},
                 // 2: in local memory at membase, PCI to local.
                 {"TesselSD: Descriptor in PCI space (y or n)?", "n"},
                 {"Descriptor address?", ""},
                 {"Local to PCI (y or n)?", "n"},
                 {"PCI Address (hbuf)?", "hbuf+2100"},
                 {"Local Address?", "10000110"},
                 {"Count?", "10"},
                 {"End of chain (y or n)?", "n"},
                 // 3: in PCI memory again, local to PCI; its address ends in 8.
                 {"TesselSD: Descriptor in PCI space (y or n)?", "y"},
                 {"Descriptor address?", "hbuf+1018"},
                 {"Local to PCI (y or n)?", "y"},
                 {"PCI Address (hbuf)?", "hbuf+2300"},
                 {"Local Address?", "10000300"},
                 {"Count?", "10"},
                 {"End of chain (y or n)?", "y"}});
    // The chain is shown before the start is offered.
    auto chain = mon.p.read_until("Program and start (y or n)?");
    ASSERT_TRUE(chain) << mon.p.rest();
    std::string shown = *chain;
    mon.p.type("y\r");
    mon.until_prompt();
    char expected[400];
    uint32_t hbuf = var("hbuf");
    std::snprintf(expected, sizeof expected,
                  "\nChain: P/L Descr Addr         PCI  Dir  Loc\n"
                  "        P  0x%8.8x:  0x%8.8x --> 0x10000100\n"
                  "        L  0x10008000:  0x%8.8x --> 0x10000110\n"
                  "        P  0x%8.8x:  0x%8.8x <-- 0x10000300\n\n",
                  hbuf + 0x1000, hbuf + 0x2000, hbuf + 0x2100, hbuf + 0x1010, hbuf + 0x2300);
    EXPECT_NE(shown.find(expected), std::string::npos) << shown;
    EXPECT_EQ(dump_values(mon.command("db s0+100 l 10")), std::vector<uint32_t>(16, 0x11));
    EXPECT_EQ(dump_values(mon.command("db s0+110 l 10")), std::vector<uint32_t>(16, 0x22));
    EXPECT_EQ(dump_values(mon.command("db hbuf+2300 l 10")), std::vector<uint32_t>(16, 0x33));
}

// Ctrl+C then Enter at a prompt ends idma at once; what was answered before
// stays: the next idma offers it as the current value, or dma programs it.
struct CancelCase {
    const char* name;
    std::vector<Answer> first;  // the last answer is the cancel
    // The second dialog: each prompt with the current value it must offer
    // (empty: not checked); it is answered with the keys given, and the last
    // one cancelled.
    struct Offer {
        std::string prompt, current, keys;
    };
    std::vector<Offer> second;
    std::vector<std::pair<std::string, std::string>> after;  // command, start of its output
};

const std::string CANCEL = "\x03";

class Cancel : public PciE2e, public testing::WithParamInterface<CancelCase> {};

TEST_P(Cancel, KeepsWhatWasAnswered) {
    const CancelCase& c = GetParam();
    dialog(mon, c.first);
    std::string out = mon.until_prompt();
    EXPECT_EQ(out.find("(current:"), std::string::npos) << "no prompt after the cancel: " << out;
    if (!c.second.empty()) {
        mon.p.type("idma\r");
        for (size_t i = 0; i < c.second.size(); ++i) {
            const auto& o = c.second[i];
            std::string keys = i + 1 == c.second.size() ? CANCEL : o.keys;
            std::string cur = mon.answer(o.prompt, keys);
            if (!o.current.empty()) {
                EXPECT_EQ(cur, o.current) << o.prompt;
            }
        }
        mon.until_prompt();
    }
    for (const auto& [keys, output] : c.after) {
        std::string got = mon.command(keys);
        EXPECT_EQ(got.substr(0, output.size()), output) << keys;
    }
}

INSTANTIATE_TEST_SUITE_P(
    AtEachPrompt, Cancel,
    testing::Values(
        CancelCase{"Channel",
                   {{"Tessel: DMA Channel (0 or 1)?", "1" + CANCEL}},
                   {{"Tessel: DMA Channel (0 or 1)?", "0", ""}},
                   {}},
        CancelCase{"Chained",
                   {{"Tessel: DMA Channel (0 or 1)?", "5"}, {"Chained mode (y or n)?", CANCEL}},
                   {{"Tessel: DMA Channel (0 or 1)?", "1", ""}},
                   {}},
        CancelCase{"Direction",
                   {{"Tessel: DMA Channel (0 or 1)?", "0"},
                    {"Chained mode (y or n)?", "n"},
                    {"Local to PCI (y or n)?", "y" + CANCEL}},
                   {{"Tessel: DMA Channel (0 or 1)?", "0", ""},
                    {"Chained mode (y or n)?", "n", ""},
                    {"Local to PCI (y or n)?", "n", ""}},
                   {}},
        CancelCase{"Count",
                   {{"Tessel: DMA Channel (0 or 1)?", "0"},
                    {"Chained mode (y or n)?", "n"},
                    {"Local to PCI (y or n)?", "y"},
                    {"PCI Address (hbuf)?", "200500"},
                    {"Local Address?", "10000500"},
                    {"Count?", CANCEL}},
                   // (A second idma would load the addresses from the chip.)
                   {},
                   // What was answered is what dma programs: the direction
                   // is bit 3 of the descriptor pointer.
                   {{"dma", ""},
                    {"ldr 104", "0x104: 0x00200500   DMA Ch 0 PCI Address\n"},
                    {"ldr 108", "0x108: 0x10000500   DMA Ch 0 Local Address\n"},
                    {"ldr 110", "0x110: 0x00000008   DMA Ch 0 Descriptor Pointer\n"}}},
        CancelCase{"EndOfChain",
                   {{"Tessel: DMA Channel (0 or 1)?", "0"},
                    {"Chained mode (y or n)?", "y"},
                    {"TesselSD: Descriptor in PCI space (y or n)?", "y"},
                    {"Descriptor address?", "200000"},
                    {"Local to PCI (y or n)?", "y"},
                    {"PCI Address (hbuf)?", "200400"},
                    {"Local Address?", "10000220"},
                    {"Count?", "30"},
                    {"End of chain (y or n)?", CANCEL}},
                   // The descriptor in memory keeps its fields and the link
                   // its space.
                   {{"Tessel: DMA Channel (0 or 1)?", "0", ""},
                    {"Chained mode (y or n)?", "y", ""},
                    {"TesselSD: Descriptor in PCI space (y or n)?", "y", ""},
                    {"Descriptor address?", "", "200000"},
                    {"Local to PCI (y or n)?", "y", ""},
                    {"PCI Address (hbuf)?", "0x00200400", ""},
                    {"Local Address?", "0x10000220", ""},
                    {"Count?", "0x00000030", ""}},
                   {{"dl 200000 l 10", "00200000 00200400 10000220 - 00000030 00000008  "}}},
        CancelCase{"Start",
                   {{"Tessel: DMA Channel (0 or 1)?", "1"},
                    {"Chained mode (y or n)?", "n"},
                    {"Local to PCI (y or n)?", "n"},
                    {"PCI Address (hbuf)?", "200000"},
                    {"Local Address?", "10000000"},
                    {"Count?", "44"},
                    {"Program and start (y or n)?", CANCEL}},
                   {},
                   // Nothing was programmed.
                   {{"ldr 120", "0x120: 0x00000000   DMA Ch 1 Transfer Byte Count\n"}}}),
    [](const testing::TestParamInfo<CancelCase>& i) { return std::string(i.param.name); });

// --- commands that cannot reach a device --------------------------------------

TEST_F(PciE2e, MissingVariablesStopTheCommand) {
    mon.command("regbase =");
    const std::string no_regbase = "FindVar(): variable regbase not found.\n\n\t\t(GPF eminent!!!!)\n";
    EXPECT_EQ(mon.command("ldr"), no_regbase);
    EXPECT_EQ(mon.command("ldr 104 5"), no_regbase);
    EXPECT_EQ(mon.command("dma"), no_regbase);
    mon.command("membase =");
    dialog(mon, {{"Tessel: DMA Channel (0 or 1)?", ""}, {"Chained mode (y or n)?", "y"}});
    std::string out = mon.until_prompt();
    EXPECT_NE(out.find("FindVar(): variable membase not found.\n\n\t\t(GPF eminent!!!!)"), std::string::npos)
        << out;
    EXPECT_EQ(out.find("(current:"), std::string::npos) << "the dialog stops";
}

TEST_F(PciE2e, DeviceWithoutBridgeBarsIsRefused) {
    // Logical device 0 of the default machine is another maker's host bridge.
    dev(0);
    struct {
        std::string keys, output;
    } steps[] = {
        {"rtr 40 1", "Device 0: BAR1 holds no I/O base (0x00000000)\n"},
        {"lcr", "Device 0: BAR1 holds no I/O base (0x00000000)\n"},
        {"eep", "Device 0: BAR1 holds no I/O base (0x00000000)\n"},
        {"re", "Device 0: BAR1 holds no I/O base (0x00000000)\n"},
        {"we hbuf l 40", "Device 0: BAR1 holds no I/O base (0x00000000)\n"},
        {"dma", "Device 0: BAR1 holds no I/O base (0x00000000)\n"},
        {"idma", "Device 0: BAR1 holds no I/O base (0x00000000)\n"},
    };
    for (auto& s : steps) EXPECT_EQ(mon.command(s.keys), s.output) << s.keys;
}

}  // namespace

namespace {

// The Windows program holds at most three windows onto physical memory, and
// each level of the chain keeps its descriptor's window open: a chain of
// three PCI descriptors works, the fourth descriptor is refused, and idma
// ends with the three windows released.
TEST(PciWinE2e, ChainStopsAtTheFourthWindow) {
    if (kt::kavrinwin_path().empty()) GTEST_SKIP() << "no kavrinwin in this build";
    Monitor mon;
    ASSERT_TRUE(mon.start({}, kt::kavrinwin_path())) << mon.p.error() << mon.p.text();
    // The registry shows the plain device number.
    EXPECT_TRUE(std::regex_search(mon.startup, std::regex(R"( \* {4,5}\d+   00:0x0b 0x5a4c:0x5403 )")))
        << mon.startup;
    mon.p.type("idma\r");
    std::vector<Answer> answers = {{"Tessel: DMA Channel (0 or 1)?", "0"}, {"Chained mode (y or n)?", "y"}};
    for (int i = 0; i < 4; ++i) {
        answers.push_back({"TesselSD: Descriptor in PCI space (y or n)?", "y"});
        answers.push_back({"Descriptor address?", "hbuf+" + std::to_string(1000 + 10 * i)});
        if (i == 3) break;
        answers.push_back({"Local to PCI (y or n)?", "n"});
        answers.push_back({"PCI Address (hbuf)?", "hbuf+2000"});
        answers.push_back({"Local Address?", "10000000"});
        answers.push_back({"Count?", "10"});
        answers.push_back({"End of chain (y or n)?", "n"});
    }
    for (const auto& a : answers) ASSERT_EQ(mon.answer(a.prompt, a.keys).find('<'), std::string::npos) << a.prompt;
    std::string out = mon.until_prompt();
    EXPECT_NE(out.find("vxdMapPhysToProtPtr(): error: "), std::string::npos) << out;
    EXPECT_NE(out.find("Cannot map descriptor at P 0x"), std::string::npos) << out;
    EXPECT_EQ(out.find("(current:"), std::string::npos) << out;
    // All three windows were given back: a display needs one of its own.
    EXPECT_EQ(mon.command("f hbuf+1000 l 10 0"), "");
    EXPECT_EQ(dump_values(mon.command("db hbuf+1000 l 4")), std::vector<uint32_t>(4, 0));
    mon.quit();
}

}  // namespace
