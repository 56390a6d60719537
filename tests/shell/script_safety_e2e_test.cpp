// Scripts that must be safe on a real PC, started as Linux commands: the
// device chosen by -s and -d (or the run ended when it is not there), a
// question whose answer never came (nothing done, shown in the cycle log),
// deletions under --errexit and names that read as numbers.
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/pty_session.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

enum program { DOS = 1, WIN = 2, LX = 4, SIMULATED = DOS | WIN, ALL = DOS | WIN | LX };

struct program_desc {
    program which;
    const char* name;
    std::string path;
    const char* startup_failures;  // what kavrinlx, finding no sysfs, says even under -q
};

std::vector<program_desc> programs() {
    std::vector<program_desc> v = {{DOS, "kavrin", kt::kavrin_path(), ""}};
    if (!kt::kavrinwin_path().empty()) v.push_back({WIN, "kavrinwin", kt::kavrinwin_path(), ""});
    if (!kt::kavrinlx_path().empty())
        v.push_back({LX, "kavrinlx", kt::kavrinlx_path(), "InitPciBios() failure initializing PCI BIOS\n"});
    return v;
}

enum match { EXACT, ENDS };

struct file_case {
    const char* name;
    const char* text;
};

struct script_case {
    const char* name;
    int programs;
    std::vector<std::string> args;
    int status;
    match how;
    const char* out;  // "%p" stands for the program's name
    const char* err;  // what stderr holds; "" means nothing
    const char* input = "";
    std::vector<file_case> files = {};
    const char* mon = nullptr;
    // The cycle log behind the start-up (simulated programs): texts that
    // must be there, and texts that must not.
    std::vector<const char*> logged = {};
    std::vector<const char*> not_logged = {};
};

// Writes of any kind, apart from the configuration address that every
// configuration read puts at 0cf8 first.
const char* const MEM_WRITE = " mem w ";
const char* const CFG_WRITE = " cfg w ";
const char* const DMA_START = "mem w 32 e0000128 00000003";
const char* const ENDED_IDMA = "Input ended before an answer: idma cancelled, no DMA started\n";

// On the default machine: 0:b.0 TesselR3 (s0 e0000000), 0:c.0 TesselSD
// (e0200000), 0:d.0 Parvel (e0100000), 1:0.0 another maker's device.
const script_case cases[] = {
    // -s and -d choose the device that the start-up selects.
    {"SlotDevice", SIMULATED, {"-q", "-s", "0d", "-c", "pcr 0"}, 0, EXACT,
     "0x000: 0x50565a4c   Device ID|Vendor ID\n", ""},
    {"SlotBusDeviceFunctionAttached", SIMULATED, {"-q", "-s00:0c.0", "-c", "s0"}, 0, EXACT, "0xe0200000\n", ""},
    {"SlotWithDomainLong", SIMULATED, {"-q", "--slot=0000:00:0b.0", "-c", "s0"}, 0, EXACT, "0xe0000000\n", ""},
    {"SlotBusOnly", SIMULATED, {"-q", "-s", "1:", "-c", "pcr 0"}, 0, EXACT,
     "0x000: 0x09006b4d   Device ID|Vendor ID\n", ""},
    {"SlotStars", SIMULATED, {"-q", "-s", "*:*:d.*", "-c", "s0"}, 0, EXACT, "0xe0100000\n", ""},
    {"IdVendorIsTheFirstOfTheMaker", SIMULATED, {"-q", "-d", "5a4c:", "-c", "s0"}, 0, EXACT, "0xe0000000\n", ""},
    {"IdDeviceOnlyLong", SIMULATED, {"-q", "--id", ":5056", "-c", "s0"}, 0, EXACT, "0xe0100000\n", ""},
    {"BothMustMatch", SIMULATED, {"-q", "-s", "0c", "-d", "5A4C:5403", "-c", "s0"}, 0, EXACT, "0xe0200000\n", ""},
    {"LaterSelectorReplaces", SIMULATED, {"-q", "-s", "0b", "-s", "0d", "-c", "s0"}, 0, EXACT, "0xe0100000\n", ""},

    // Nothing that matches: one line, status 1, and no script line runs.
    {"NoMatchEndsBeforeMonAndLines", SIMULATED, {"-q", "-s", "0d", "-d", ":5403", "-c", "1"}, 1, EXACT, "",
     "%p: no registered PCI device matches -s 0d and -d :5403\n", "", {}, "2"},
    {"NoMatchEndsBeforeFile", SIMULATED, {"-q", "-d", "1234:", "f.mon"}, 1, EXACT, "",
     "%p: no registered PCI device matches -d 1234:\n", "", {{"f.mon", "1\n"}}},
    {"NoMatchEndsBeforeThePipe", SIMULATED, {"-q", "-s", "0b.1"}, 1, EXACT, "",
     "%p: no registered PCI device matches -s 0b.1\n", "1\n"},
    {"NoMatchInAnotherDomain", SIMULATED, {"-q", "-s", "1:00:0b", "-c", "1"}, 1, EXACT, "",
     "%p: no registered PCI device matches -s 1:00:0b\n"},
    {"NoMatchWithoutRegistry", LX, {"-q", "-s", "0b", "-c", "1"}, 1, EXACT, "",
     "%p: no registered PCI device matches -s 0b\n"},

    // The end of the input at a question: nothing of what it asked for.
    {"IdmaWithoutInput", SIMULATED, {"-q", "-c", "idma"}, 0, ENDS, ENDED_IDMA, "", "", {}, nullptr, {},
     {MEM_WRITE, CFG_WRITE, " io w 32 1"}},
    {"IdmaEndedUnderErrexitStopsTheLine", SIMULATED, {"-q", "-e", "-c", "idma; 1+1", "-c", "0", "-c", "n"}, 1, ENDS,
     "Local to PCI (y or n)? (current:n)\n" "Input ended before an answer: idma cancelled, no DMA started\n", "", "", {},
     nullptr, {}, {MEM_WRITE, CFG_WRITE}},
    {"IdmaStartNeverAnswered", SIMULATED, {"-q", "-c", "idma", "-c", "", "-c", "", "-c", "", "-c", "", "-c", "", "-c", ""},
     0, ENDS, "Program and start (y or n)? (current:y)\n" "Input ended before an answer: idma cancelled, no DMA started\n",
     "", "", {}, nullptr, {}, {MEM_WRITE, DMA_START}},
    // Empty lines are answers: the defaults, and the transfer starts.
    {"IdmaEmptyLinesTakeTheDefaults", SIMULATED,
     {"-q", "-e", "-c", "idma", "-c", "", "-c", "", "-c", "", "-c", "", "-c", "", "-c", "", "-c", "", "-c", "1"}, 0, ENDS,
     "(current:y)0x00000001\n", "", "", {}, nullptr, {DMA_START}},
    // In a command file its end ends the file; the outer script goes on.
    {"IdmaInACommandFile", SIMULATED, {"-q", "-c", "read f", "-c", "2+2"}, 0, ENDS,
     "(current:n)\n" "Input ended before an answer: idma cancelled, no DMA started\n0x00000004\n", "", "",
     {{"f", "idma\n0\n"}}, nullptr, {}, {MEM_WRITE}},
    // A question of MON whose input ends leaves the script unrun: under -e
    // that is no success, without -e the run ends as at the input's end.
    {"IdmaInMonUnderErrexit", SIMULATED, {"-q", "-e", "-c", "pcr 4 7"}, 1, ENDS, ENDED_IDMA, "", "", {}, "idma", {},
     {MEM_WRITE, CFG_WRITE}},
    {"IdmaInMon", SIMULATED, {"-q", "-c", "pcr 4 7"}, 0, ENDS, ENDED_IDMA, "", "", {}, "idma", {}, {MEM_WRITE, CFG_WRITE}},
    {"EnterDigitsWithoutTheirEnd", SIMULATED, {"-q", "-e"}, 1, EXACT,
     "00001000 00:12\nInput ended before an answer: the location shown is not written\n", "", "eb 1000\n12", {},
     nullptr, {}, {MEM_WRITE}},
    {"EnterKeepsWhatABlankEnded", SIMULATED, {"-q"}, 0, EXACT,
     "00001000 00:12  00:34\nInput ended before an answer: the location shown is not written\n", "",
     "eb 1000\n12 34", {}, nullptr, {"mem w 8 00001000 12"}, {"mem w 8 00001001"}},

    // A deletion that worked is no failure; one that did not is.
    {"DeletionIsNoFailure", ALL, {"-q", "-e", "-c", "x = 1", "-c", "x =", "-c", "2"}, 0, EXACT,
     "Variable not set: x =\n0x00000002\n", ""},
    {"DeletionOfNothingFails", ALL, {"-q", "-e", "-c", "x =", "-c", "2"}, 1, EXACT,
     "Variable not found: x =\nVariable not set: x =\n", ""},

    // A new variable whose name the number reader takes first.
    {"NamesThatReadAsNumbers", ALL, {"-q", "-e", "-c", "a = 5; a = 6; g = 1; dot = 2; bat = 3", "-c", "a"}, 0, EXACT,
     "Note: a reads as a number in base 16: an expression takes the number, not the variable\n"
     "Note: bat reads as a number in base 16: an expression takes the number, not the variable\n"
     "0x0000000a\n",
     ""},
    {"NamesThatReadAsNumbersInBase10", ALL, {"-q", "-c", "base 10; b = 1; 10t = 2; x = 3"}, 0, EXACT,
     "Base is now 0xa = 10t\n"
     "Note: b reads as a number in base 10: an expression takes the number, not the variable\n"
     "Note: 10t reads as a number in base 10: an expression takes the number, not the variable\n",
     ""},
};

std::string with_name(const char* text, const char* name) {
    std::string s = text;
    for (size_t at; (at = s.find("%p")) != std::string::npos;) s.replace(at, 2, name);
    return s;
}

// The cycle log's lines behind the start-up's.
std::string after_startup(const std::string& log_path) {
    std::ifstream in(log_path);
    std::stringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    size_t at = s.find("\n# ", s.find("# (start-up)"));
    return at == std::string::npos ? "" : s.substr(at);
}

struct run_param {
    const script_case* c;
    program_desc p;
};
void PrintTo(const run_param& r, std::ostream* os) { *os << r.c->name << " on " << r.p.name; }

class ScriptSafety : public testing::TestWithParam<run_param> {
protected:
    void SetUp() override { ASSERT_FALSE(dir_.empty()); }
    kt::scratch_dir scratch_{"script-safety"};
    const std::string& dir_ = scratch_.path();
};

TEST_P(ScriptSafety, StatusOutputAndCycles) {
    const script_case& c = *GetParam().c;
    const program_desc& p = GetParam().p;
    for (const file_case& f : c.files) std::ofstream(fs::path(dir_) / f.name, std::ios::binary) << f.text;
    kt::launch_options opt = kt::monitor_options(p.path);
    opt.cwd = dir_;
    for (const std::string& a : c.args) opt.argv.push_back(a);
    if (c.mon) opt.env_set.push_back(std::string("MON=") + c.mon);
    const std::string log = dir_ + "/cycles.log";
    opt.env_set.push_back("KAVRIN_TRACE=" + log);
    for (const char* v : {"KAVRIN_DEVMEM=/nonexistent/mem", "KAVRIN_SYSFS=/nonexistent/sys",
                          "KAVRIN_PAGEMAP=/nonexistent/pagemap"})
        opt.env_set.push_back(v);

    kt::piped_result r = kt::run_piped(opt, c.input, 20000);
    ASSERT_TRUE(r.finished) << r.out;
    ASSERT_TRUE(WIFEXITED(r.status)) << r.status;
    EXPECT_EQ(WEXITSTATUS(r.status), c.status) << r.out << r.err;
    std::string out = with_name(c.out, p.name);
    if (c.how == EXACT) EXPECT_EQ(r.out, p.startup_failures + out);
    else EXPECT_TRUE(r.out.ends_with(out)) << r.out;
    EXPECT_EQ(r.err, with_name(c.err, p.name));

    if (p.which == LX) return;
    const std::string cycles = after_startup(log);
    for (const char* s : c.logged) EXPECT_NE(cycles.find(s), std::string::npos) << s << "\n" << cycles;
    for (const char* s : c.not_logged) EXPECT_EQ(cycles.find(s), std::string::npos) << s << "\n" << cycles;
}

std::vector<run_param> all_runs() {
    std::vector<run_param> v;
    for (const script_case& c : cases)
        for (const program_desc& p : programs())
            if (c.programs & p.which) v.push_back({&c, p});
    return v;
}

INSTANTIATE_TEST_SUITE_P(Programs, ScriptSafety, testing::ValuesIn(all_runs()),
                         [](const testing::TestParamInfo<run_param>& i) {
                             return std::string(i.param.c->name) + "_" + i.param.p.name;
                         });

// A selector that is no selector is a usage error, answered before the
// start-up touches a machine, a driver or a device.
TEST(ScriptSafetySelectors, MalformedSelectorsAreUsageErrors) {
    const struct {
        std::vector<std::string> args;
        const char* err;
    } cases[] = {
        {{"-s", "20"}, "-s 20: bad device number (0 to 1f)"},
        {{"-s", "g"}, "-s g: bad device number (0 to 1f)"},
        {{"-s", "0.8"}, "-s 0.8: bad function number (0 to 7)"},
        {{"-s", "100:0"}, "-s 100:0: bad bus number (0 to ff)"},
        {{"-s", "10000:0:0"}, "-s 10000:0:0: bad domain number (0 to ffff)"},
        {{"-s", "1:2:3:4"}, "-s 1:2:3:4: too many ':'"},
        {{"--slot=0x0d"}, "-s 0x0d: bad device number (0 to 1f)"},
        {{"-d", "5a4c"}, "-d 5a4c: the form is [VENDOR]:[DEVICE]"},
        {{"-d", "5a4c:1:2"}, "-d 5a4c:1:2: the form is [VENDOR]:[DEVICE]"},
        {{"-d", "10000:"}, "-d 10000:: bad vendor ID (0 to ffff)"},
        {{"--id=:xyz"}, "-d :xyz: bad device ID (0 to ffff)"},
    };
    for (const program_desc& p : programs()) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(p.name) + " " + c.args[0]);
            kt::scratch_dir scratch("script-safety-usage");
            kt::launch_options opt = kt::monitor_options(p.path);
            opt.cwd = scratch.path();
            for (const std::string& a : c.args) opt.argv.push_back(a);
            opt.argv.push_back("-c");
            opt.argv.push_back("1");
            // A simulated program that built its machine would stop on this
            // file; kavrinlx is kept from the machine's own tree.
            opt.env_set.push_back("KAVRIN_MACHINE=/nonexistent/machine.txt");
            opt.env_set.push_back("KAVRIN_VXD_LOG=" + scratch.path() + "/mapgate.log");
            opt.env_set.push_back("KAVRIN_SYSFS=/nonexistent/sys");
            kt::piped_result r = kt::run_piped(opt, "");
            ASSERT_TRUE(r.finished);
            ASSERT_TRUE(WIFEXITED(r.status));
            EXPECT_EQ(WEXITSTATUS(r.status), 2);
            EXPECT_EQ(r.out, "");
            EXPECT_TRUE(r.err.starts_with(std::string(p.name) + ": " + c.err)) << r.err;
            EXPECT_TRUE(fs::is_empty(scratch.path()));
        }
    }
}

}  // namespace
