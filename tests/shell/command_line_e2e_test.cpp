// The three programs started as Linux commands: each option and its exit
// status, scripts from -c, from a FILE and from a pipe, with --quiet and
// --errexit.  Every run has a directory of its own and never reaches this
// machine's hardware: kavrinlx is pointed at paths that do not exist.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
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
    // What the start-up reports even under -q: kavrinlx finds no sysfs.
    const char* startup_failures;
};

std::vector<program_desc> programs() {
    std::vector<program_desc> v = {{DOS, "kavrin", kt::kavrin_path(), ""}};
    if (!kt::kavrinlx_path().empty())
        v.push_back({LX, "kavrinlx", kt::kavrinlx_path(), "InitPciBios() failure initializing PCI BIOS\n"});
    if (!kt::kavrinwin_path().empty()) v.push_back({WIN, "kavrinwin", kt::kavrinwin_path(), ""});
    return v;
}

enum match { EXACT, STARTS, ENDS, HAS };

struct file_case {
    const char* name;
    const char* text;
};

struct cli_case {
    const char* name;
    int programs;
    std::vector<std::string> args;
    int status;
    match how;
    const char* out;  // "%p" stands for the program's name
    const char* err;  // what stderr contains; "" means nothing at all
    // Answered before the start-up: no machine, driver or device is touched.
    bool before_start = false;
    const char* input = "";
    std::vector<file_case> files = {};
    const char* mon = nullptr;
};

// With this machine file a simulated program that built its machine would
// stop with a line on stderr and status 1: the answers to --help, --version
// and usage errors show that nothing was built.
const char* const NO_MACHINE = "/nonexistent/machine.txt";

const char* const USAGE = "Usage: %p [OPTION]... [FILE]\n";
#define TRY_HELP "Try '%p --help' for more information.\n"
const char* const MACHINE = "ram 16M\ndevice 0:0.0 plain vendor=0x1234 device=0x5678 class=0x060000\n";

// 256 characters: cut at 255, the line would print 0x00000002.
const std::string LONG_LINE = std::string(252, ' ') + "1+1 5+5";
const std::string LONGEST_LINE = std::string(252, ' ') + "1+1";  // 255 characters
const std::string LONG_SCRIPT = "1\n" + LONG_LINE + "\n2\n";
const std::string LONG_LAST_LINE = "1\n" + LONG_LINE;  // no newline at its end

const cli_case cases[] = {
    // Answered before the start-up.
    {"Help", ALL, {"--help"}, 0, STARTS, USAGE, "", true},
    {"HelpShort", ALL, {"-h", "-c", "1"}, 0, STARTS, USAGE, "", true},
    {"Version", ALL, {"--version"}, 0, STARTS, "%p (Kavrin) Version 970122\nthe ", "", true},
    {"VersionShort", ALL, {"-V"}, 0, STARTS, "%p (Kavrin) Version 970122\nthe ", "", true},
    // A usage error: one line that names it, then where the help is.
    {"UnknownOption", ALL, {"--bogus"}, 2, EXACT, "", "%p: unrecognized option '--bogus'\n" TRY_HELP, true},
    {"UnknownLetter", ALL, {"-x"}, 2, EXACT, "", "%p: invalid option -- 'x'\n" TRY_HELP, true},
    {"MissingArgument", ALL, {"-q", "-c"}, 2, EXACT, "", "%p: option requires an argument -- 'c'\n" TRY_HELP, true},
    {"TwoFiles", ALL, {"a.mon", "b.mon"}, 2, EXACT, "", "%p: only one FILE may be given: extra operand b.mon\n" TRY_HELP,
     true},
    {"LinesAndFile", ALL, {"-c", "1", "a.mon"}, 2, EXACT, "", "%p: -c and FILE cannot be given together: a.mon\n" TRY_HELP,
     true},
    {"NoMachineOptionOnLinux", LX, {"-m", "m.txt"}, 2, EXACT, "", "%p: invalid option -- 'm'\n" TRY_HELP, true},
    {"FileMissing", ALL, {"-q", "nosuch.mon"}, 1, EXACT, "", "%p: nosuch.mon: No such file or directory\n", true},
    {"FileIsADirectory", ALL, {"-q", "."}, 1, EXACT, "", "%p: .: Is a directory\n", true},

    // -c lines: typed lines, in order, then the end of the input.
    {"LinesQuiet", ALL, {"-q", "-c", "1+1", "--command=2+2"}, 0, EXACT, "0x00000002\n0x00000004\n", ""},
    {"LinesPromptedAndEchoed", ALL, {"-c", "1+1", "-c", "2+2"}, 0, ENDS,
     "&1+1\n0x00000002\n&2+2\n0x00000004\n&\n", ""},
    {"LinesEndAtQuit", ALL, {"-q", "-c", "1", "-c", "q", "-c", "2"}, 0, EXACT, "0x00000001\n", ""},
    {"FailureWithoutErrexitGoesOn", ALL, {"-q", "-c", "foo", "-c", "3"}, 0, EXACT, "??? foo\n0x00000003\n", ""},

    // --errexit: the first failed command ends the script, after its message.
    {"ErrexitUnknownWord", ALL, {"-q", "-e", "-c", "1; foo; 2", "-c", "3"}, 1, EXACT,
     "0x00000001\n??? foo; 2\n", ""},
    {"ErrexitParameterError", ALL, {"-qe", "-c", "wait", "-c", "3"}, 1, EXACT, "Parameter error in monWait: \n", ""},
    {"ErrexitExpression", ALL, {"-qe", "-c", "2/0", "-c", "3"}, 1, EXACT,
     "Expression evaluation failed: 0\n??? 2/0\n", ""},
    {"ErrexitFileOpen", ALL, {"--quiet", "--errexit", "-c", "read nosuch; 1"}, 1, EXACT,
     "file open error on nosuch\n", ""},
    {"ErrexitBridgeTool", SIMULATED, {"-qe", "-c", "dev 63", "-c", "3"}, 1, EXACT, "Device 99 not in registry\n", ""},
    {"ErrexitRefusedAccess", LX, {"-qe", "-c", "db 0 l 1", "-c", "3"}, 1, HAS,
     "kavrinlx: /nonexistent/mem: physical memory: No such file or directory", ""},
    {"ErrexitNotForMonLine", ALL, {"-qe", "-c", "1"}, 0, EXACT, "??? foo\n0x00000001\n", "", false, "", {}, "foo"},

    // FILE: any path, run as read runs a command file, then the end.
    {"FileAnyPath", ALL, {"-q", "sub/my-file.mon"}, 0, EXACT, "0x00000002\n", "", false, "",
     {{"sub/my-file.mon", "1+1\nq\n5\n"}}},
    {"FileErrexitInNestedFile", ALL, {"-qe", "outer.mon"}, 1, EXACT, "0x00000002\n??? foo\n", "", false, "",
     {{"outer.mon", "1+1\nread inner\n4\n"}, {"inner", "foo\n5\n"}}},
    {"FilePromptedAndEchoed", ALL, {"s.mon"}, 0, ENDS, "&1+1\n0x00000002\n&\n", "", false, "", {{"s.mon", "1+1\n"}}},

    // A pipe is a script too.
    {"PipeQuiet", ALL, {"-q"}, 0, EXACT, "0x00000002\n", "", false, "1+1\n"},
    {"PipeErrexit", ALL, {"-q", "-e"}, 1, EXACT, "0x00000001\n??? foo\n", "", false, "1\nfoo\n2\n"},
    // - as FILE: the script is standard input.
    {"DashIsStandardInput", ALL, {"-q", "-e", "-"}, 1, EXACT, "0x00000001\n??? foo\n", "", false, "1\nfoo\n2\n"},
    {"DashAndLines", ALL, {"-c", "1", "-"}, 2, EXACT, "", "%p: -c and FILE cannot be given together: -\n" TRY_HELP, true},

    // save and read: the values come back whatever the base in force, and a
    // file of plain digits still reads in the base in force.
    {"SaveReadInBaseTen", ALL,
     {"-q", "-c", "x = e0000000", "-c", "y = 5", "-c", "define dx db x l 10; [1]", "-c", "save my.mon", "-c",
      "x =; y =", "-c", "base 10", "-c", "read my.mon", "-c", "expr x", "-c", "expr y", "-c", "macs"},
     0, ENDS, "0xe0000000 = -536870912t\n0x00000005 = 5t\ndefine dx db x l 10; [1]\n", ""},
    {"SaveReadInBaseTwo", ALL, {"-q", "-c", "x = 1234abcd", "-c", "save my.mon", "-c", "base 2", "-c", "x = 0",
                                "-c", "read my.mon", "-c", "base 16t", "-c", "x"},
     0, ENDS, "0x1234abcd\n", ""},
    {"OldSaveFileReadsAsBefore", ALL, {"-q", "-c", "read old.mon", "-c", "x; base 10", "-c", "read old.mon", "-c", "x"},
     0, EXACT, "0x00000010\nBase is now 0xa = 10t\n0x0000000a\n", "", false, "", {{"old.mon", "x = 00000010\n"}}},

    // -1: each element read once; the character column shows those values.
    {"SingleReadOption", SIMULATED, {"-q", "-1", "-c", "el 1000 41424344 45464748", "-c", "dl 1000 l 6"}, 0, EXACT,
     "00001000 41424344 45464748 -                    DCBAHG          \n", ""},
    {"SingleReadLongOption", SIMULATED, {"-q", "--single-read", "-c", "ew 1000 4142 4344", "-c", "dw 1000 l 4"}, 0,
     EXACT, "00001000 4142 4344           -                      BADC            \n", ""},

    // A line longer than the line reader's 255 characters is refused whole
    // wherever it comes from, and the rest of it does not run either.
    {"LongLineInC", ALL, {"-q", "-c", LONG_LINE, "-c", "2"}, 0, EXACT,
     "-c 1: line longer than 255 characters, not run\n0x00000002\n", ""},
    {"LongLineInCErrexit", ALL, {"-qe", "-c", "1", "-c", LONG_LINE, "-c", "2"}, 1, EXACT,
     "0x00000001\n-c 2: line longer than 255 characters, not run\n", ""},
    {"LongLineInCOfSeveralLines", ALL, {"-q", "-c", "1\n" + LONG_LINE, "-c", "3"}, 0, EXACT,
     "0x00000001\n-c 1, line 2: line longer than 255 characters, not run\n0x00000003\n", ""},
    {"LongestLineRuns", ALL, {"-q", "-c", LONGEST_LINE}, 0, EXACT, "0x00000002\n", ""},
    {"LongLineInFile", ALL, {"-q", "s.mon"}, 0, EXACT,
     "0x00000001\ns.mon:2: line longer than 255 characters, not run\n0x00000002\n", "", false, "",
     {{"s.mon", LONG_SCRIPT.c_str()}}},
    {"LongLineInReadFile", ALL, {"-q", "-c", "read r.mon; 3"}, 0, EXACT,
     "0x00000001\nr.mon:2: line longer than 255 characters, not run\n0x00000002\n", "", false, "",
     {{"r.mon", LONG_SCRIPT.c_str()}}},
    {"LongLastLineInPipe", ALL, {"-q"}, 0, EXACT,
     "0x00000001\nstandard input:2: line longer than 255 characters, not run\n", "", false,
     LONG_LAST_LINE.c_str()},
    {"LongLineInPipeErrexit", ALL, {"-qe"}, 1, EXACT,
     "0x00000001\nstandard input:2: line longer than 255 characters, not run\n", "", false, LONG_SCRIPT.c_str()},

    // -m: the machine description, as KAVRIN_MACHINE.
    {"MachineOption", SIMULATED, {"-q", "-m", "m.txt", "-c", "dev"}, 0, HAS, " 0x1234:0x5678 ", "", false, "",
     {{"m.txt", MACHINE}}},
    {"MachineLongOption", SIMULATED, {"-q", "--machine=m.txt", "-c", "dev"}, 0, HAS, " 0x1234:0x5678 ", "", false, "",
     {{"m.txt", MACHINE}}},
    {"MachineOptionEmpty", SIMULATED, {"-q", "--machine=", "-c", "1"}, 2, EXACT, "",
     "%p: --machine: the machine file's name is empty\n" TRY_HELP, true},
    {"SaveMachineEmpty", LX, {"--save-machine="}, 2, EXACT, "",
     "%p: --save-machine: the description file's name is empty\n" TRY_HELP, true},
    {"SaveMachineWithLines", LX, {"--save-machine=m.txt", "-c", "1"}, 2, EXACT, "",
     "%p: -c and FILE cannot be given with --save-machine\n" TRY_HELP, true},
    {"SaveMachineWithFile", LX, {"a.mon", "--save-machine", "m.txt"}, 2, EXACT, "",
     "%p: -c and FILE cannot be given with --save-machine\n" TRY_HELP, true},
    {"MachineUnusable", SIMULATED, {"-q", "-m", "nosuch.txt", "-c", "1"}, 1, EXACT, "",
     "nosuch.txt:0: cannot read the machine file"},
};

std::string with_name(const char* text, const char* name) {
    std::string s = text;
    for (size_t at; (at = s.find("%p")) != std::string::npos;) s.replace(at, 2, name);
    return s;
}

struct run_param {
    const cli_case* c;
    program_desc p;
};

class CommandLine : public testing::TestWithParam<run_param> {
protected:
    void SetUp() override { ASSERT_FALSE(dir_.empty()); }
    kt::scratch_dir scratch_{"cli"};
    const std::string& dir_ = scratch_.path();
};

TEST_P(CommandLine, StatusAndOutput) {
    const cli_case& c = *GetParam().c;
    const program_desc& p = GetParam().p;
    for (const file_case& f : c.files) {
        fs::path path = fs::path(dir_) / f.name;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << f.text;
    }
    kt::launch_options opt = kt::monitor_options(p.path);
    opt.cwd = dir_;
    for (const std::string& a : c.args) opt.argv.push_back(a);
    if (c.before_start) {
        opt.env_set.push_back(std::string("KAVRIN_MACHINE=") + NO_MACHINE);
        opt.env_set.push_back("KAVRIN_VXD_LOG=" + dir_ + "/mapgate.log");
    }
    if (c.mon) opt.env_set.push_back(std::string("MON=") + c.mon);
    for (const char* v : {"KAVRIN_DEVMEM=/nonexistent/mem", "KAVRIN_SYSFS=/nonexistent/sys",
                          "KAVRIN_PAGEMAP=/nonexistent/pagemap"})
        opt.env_set.push_back(v);

    kt::piped_result r = kt::run_piped(opt, c.input, 20000);
    ASSERT_TRUE(r.finished) << r.out;
    ASSERT_TRUE(WIFEXITED(r.status)) << r.status;
    EXPECT_EQ(WEXITSTATUS(r.status), c.status) << r.out << r.err;
    std::string out = with_name(c.out, p.name);
    if (c.how == EXACT && !c.before_start) out = p.startup_failures + out;
    switch (c.how) {
    case EXACT: EXPECT_EQ(r.out, out); break;
    case STARTS: EXPECT_TRUE(r.out.starts_with(out)) << r.out; break;
    case ENDS: EXPECT_TRUE(r.out.ends_with(out)) << r.out; break;
    case HAS: EXPECT_NE(r.out.find(out), std::string::npos) << r.out; break;
    }
    std::string err = with_name(c.err, p.name);
    // A usage error says exactly its line and where the help is.
    if (err.empty() || c.status == 2) EXPECT_EQ(r.err, err);
    else EXPECT_NE(r.err.find(err), std::string::npos) << r.err;
    if (c.before_start) {
        // Not even the driver's log: nothing was loaded or built.
        for (const file_case& f : c.files) fs::remove_all(fs::path(dir_) / f.name);
        EXPECT_TRUE(fs::is_empty(dir_));
    }
}

std::vector<run_param> all_runs() {
    std::vector<run_param> v;
    for (const cli_case& c : cases)
        for (const program_desc& p : programs())
            if (c.programs & p.which) v.push_back({&c, p});
    return v;
}

INSTANTIATE_TEST_SUITE_P(Programs, CommandLine, testing::ValuesIn(all_runs()),
                         [](const testing::TestParamInfo<run_param>& i) {
                             return std::string(i.param.c->name) + "_" + i.param.p.name;
                         });

// What the commands print is the product of a scripted run: output that
// cannot be written (a full disk, a pipe whose reader has gone while SIGPIPE
// is ignored) ends the run with status 1 and one line, where a run whose
// output is thrown away on purpose ends with 0.  Standard input that cannot
// be read ends it so before the start-up, as a FILE does.
TEST(CommandLineOutput, OutputThatCannotBeWrittenEndsWithStatusOne) {
    struct {
        const char* shell;  // $0 is the program; "status N" goes to the test when given
        const char* out;
        const char* err;    // the whole of the error stream after the program's name
    } cases[] = {
        {"exec \"$0\" -q -c 'db 0 l 100' >/dev/full", "", ": write error on standard output: No space left on device\n"},
        {"exec \"$0\" -q -c 'db 0 l 100' >/dev/null", "", nullptr},
        // More than the pipe holds, so the reader is gone before it is written.
        {"trap '' PIPE; exec 3>&1; { \"$0\" -q -c '1 r 10000'; echo \"status $?\" >&3; } | head -c 1 >/dev/null",
         "status 1\n", ": write error on standard output: Broken pipe\n"},
        {"exec \"$0\" -q </", "", ": standard input: Is a directory\n"},
    };
    for (const program_desc& p : programs()) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(p.name) + ": " + c.shell);
            kt::launch_options opt = kt::monitor_options(p.path);
            opt.argv = {"/bin/sh", "-c", c.shell, p.path};
            for (const char* v : {"KAVRIN_DEVMEM=/nonexistent/mem", "KAVRIN_SYSFS=/nonexistent/sys",
                                  "KAVRIN_PAGEMAP=/nonexistent/pagemap"})
                opt.env_set.push_back(v);
            kt::piped_result r = kt::run_piped(opt, "");
            ASSERT_TRUE(r.finished);
            ASSERT_TRUE(WIFEXITED(r.status)) << r.status;
            const bool fails = c.err != nullptr;
            if (*c.out == '\0') {
                EXPECT_EQ(WEXITSTATUS(r.status), fails ? 1 : 0) << r.err;
            }
            EXPECT_EQ(r.out, c.out);
            // kavrinlx's start-up says first that it finds no PCI BIOS.
            if (fails) {
                EXPECT_TRUE(r.err.ends_with(std::string(p.name) + c.err)) << r.err;
            } else {
                EXPECT_EQ(r.err, "");
            }
        }
    }
}

// --help (and so the man page made from it) names every variable the
// program reads, where a user looks for them first.
TEST(CommandLineUsage, NamesEveryVariableTheProgramReads) {
    const std::vector<std::string> shared = {"MON", "KAVRIN_HISTORY"};
    const std::vector<std::string> simulated = {"KAVRIN_MACHINE", "KAVRIN_TRACE", "KAVRIN_WAVE", "KAVRIN_WAVE_BUS"};
    for (const program_desc& p : programs()) {
        std::vector<std::string> names = shared;
        if (p.which & SIMULATED) names.insert(names.end(), simulated.begin(), simulated.end());
        if (p.which == WIN) names.insert(names.end(), {"KAVRIN_VXD_DIR", "KAVRIN_VXD_LOG"});
        if (p.which == LX)
            names.insert(names.end(),
                         {"KAVRIN_DEVMEM", "KAVRIN_SYSFS", "KAVRIN_PAGEMAP", "KAVRIN_VFIO", "KAVRIN_VFIO_NOIOMMU"});
        kt::launch_options opt = kt::monitor_options(p.path);
        opt.argv.push_back("--help");
        kt::piped_result r = kt::run_piped(opt, "");
        ASSERT_TRUE(r.finished);
        const size_t env = r.out.find("\nEnvironment:\n");
        ASSERT_NE(env, std::string::npos) << r.out;
        for (const std::string& n : names)
            EXPECT_NE(r.out.find("\n  " + n + " ", env), std::string::npos) << p.name << " does not name " << n;
    }
}

// At a terminal the options change only what they say: -q drops the banner
// and the device list but keeps the prompt and the echo, and -e does not end
// a session that a person is typing.
TEST(CommandLineTerminal, QuietAndErrexitLeaveASessionInteractive) {
    kt::pty_session p;
    kt::launch_options opt = kt::monitor_options(kt::kavrin_path());
    opt.argv.push_back("-q");
    opt.argv.push_back("-e");
    ASSERT_TRUE(p.start(opt)) << p.error();
    auto before = p.read_until("&");
    ASSERT_TRUE(before) << p.text();
    EXPECT_EQ(*before, "");
    p.type("foo\r");
    EXPECT_TRUE(p.expect("foo\n??? foo\n&")) << p.text();
    p.type("q\r");
    auto st = p.wait_exit();
    ASSERT_TRUE(st);
    EXPECT_TRUE(WIFEXITED(*st) && WEXITSTATUS(*st) == 0);
}

// Lines from -c or FILE are a script even at a terminal: a long listing
// runs to its end instead of waiting for a person's key at the pager.
TEST(CommandLineTerminal, ScriptListingsDoNotWaitAtThePager) {
    kt::pty_session p;
    kt::launch_options opt = kt::monitor_options(kt::kavrin_path());
    for (const char* a : {"-q", "-c", "db 0 l 200", "-c", "1+1"}) opt.argv.push_back(a);
    ASSERT_TRUE(p.start(opt)) << p.error();
    auto st = p.wait_exit(10000);
    ASSERT_TRUE(st) << p.text();
    EXPECT_TRUE(WIFEXITED(*st) && WEXITSTATUS(*st) == 0);
    EXPECT_EQ(p.text().find("More"), std::string::npos) << p.text();
    // The 32 lines of the display, then the next line's value.
    EXPECT_TRUE(p.text().starts_with("00000000 ")) << p.text();
    EXPECT_EQ(std::count(p.text().begin(), p.text().end(), '\n'), 33) << p.text();
    EXPECT_TRUE(p.text().ends_with("\n0x00000002\n")) << p.text();
}

// Without KAVRIN_VXD_LOG the driver's log goes to the user's state
// directory, made where missing, and never to the current directory.
TEST(CommandLineDriverLog, DefaultsToTheStateDirectory) {
    if (kt::kavrinwin_path().empty()) GTEST_SKIP() << "no kavrinwin in this build";
    kt::scratch_dir scratch("cli-state");
    const std::string& dir = scratch.path();
    ASSERT_FALSE(dir.empty());
    struct {
        std::vector<std::string> env;
        std::string log;
    } cases[] = {
        {{"XDG_STATE_HOME=" + dir + "/state", "HOME=" + dir + "/home"}, dir + "/state/kavrin/mapgate.log"},
        {{"HOME=" + dir + "/home"}, dir + "/home/.local/state/kavrin/mapgate.log"},
        // Not an absolute path: ignored, as the base directory rules say.
        {{"XDG_STATE_HOME=relative", "HOME=" + dir + "/home"}, dir + "/home/.local/state/kavrin/mapgate.log"},
    };
    fs::create_directory(dir + "/cwd");
    for (auto& c : cases) {
        kt::launch_options opt = kt::monitor_options(kt::kavrinwin_path());
        opt.env_set.pop_back();  // the tests' KAVRIN_VXD_LOG
        opt.env_unset.push_back("KAVRIN_VXD_LOG");
        opt.env_unset.push_back("XDG_STATE_HOME");
        for (auto& e : c.env) opt.env_set.push_back(e);
        opt.argv.push_back("-q");
        opt.cwd = dir + "/cwd";
        kt::piped_result r = kt::run_piped(opt, "1\n");
        EXPECT_EQ(r.out, "0x00000001\n") << c.log;
        std::ifstream in(c.log);
        std::string text(std::istreambuf_iterator<char>(in), {});
        EXPECT_NE(text.find("VXD Loaded!"), std::string::npos) << c.log;
        EXPECT_EQ(fs::status(fs::path(c.log).parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
        EXPECT_TRUE(fs::is_empty(dir + "/cwd"));
        fs::remove_all(dir + "/state");
        fs::remove_all(dir + "/home");
    }
}

// KAVRIN_HISTORY: the lines typed in one session are recalled with Up in
// the next; a script's lines are not kept.
TEST(CommandLineTerminal, HistoryFileCarriesTypedLinesToTheNextRun) {
    kt::scratch_dir scratch("cli-history");
    ASSERT_FALSE(scratch.path().empty());
    const std::string file = scratch.path() + "/history";
    kt::launch_options opt = kt::monitor_options(kt::kavrin_path());
    opt.argv.push_back("-q");
    opt.env_set.push_back("KAVRIN_HISTORY=" + file);
    {
        kt::pty_session p;
        ASSERT_TRUE(p.start(opt)) << p.error();
        ASSERT_TRUE(p.expect("&")) << p.text();
        p.type("2+2\r");
        ASSERT_TRUE(p.expect("0x00000004\n&")) << p.text();
        p.type("q\r");
        ASSERT_TRUE(p.wait_exit());
    }
    kt::piped_result r = kt::run_piped(opt, "3+3\n");
    EXPECT_EQ(r.out, "0x00000006\n");
    {
        kt::pty_session p;
        ASSERT_TRUE(p.start(opt)) << p.error();
        ASSERT_TRUE(p.expect("&")) << p.text();
        p.type("\x1b[A\x1b[A\r");  // Up shows q, Up again 2+2
        EXPECT_TRUE(p.expect("2+2\n0x00000004\n&")) << p.text();
        p.type("q\r");
        ASSERT_TRUE(p.wait_exit());
    }
    std::ifstream in(file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "2+2\nq\n2+2\nq\n");
}

// A history file that cannot be written is told on a line of its own, after
// the typed line's end, and the session goes on.
TEST(CommandLineTerminal, HistoryWriteErrorStartsOnItsOwnLine) {
    kt::scratch_dir scratch("cli-history-error");
    ASSERT_FALSE(scratch.path().empty());
    fs::create_directory(scratch.path() + "/history");
    kt::launch_options opt = kt::monitor_options(kt::kavrin_path());
    opt.argv.push_back("-q");
    opt.env_set.push_back("KAVRIN_HISTORY=" + scratch.path() + "/history");
    kt::pty_session p;
    ASSERT_TRUE(p.start(opt)) << p.error();
    ASSERT_TRUE(p.expect("&")) << p.text();
    p.type("2+2\r");
    EXPECT_TRUE(p.expect("2+2\nhistory file " + scratch.path() + "/history: cannot be written: Is a directory\n"
                         "0x00000004\n&"))
        << p.text();
    p.type("q\r");
    ASSERT_TRUE(p.wait_exit());
}

}  // namespace
