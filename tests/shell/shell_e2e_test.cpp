// The shell as a person meets it: build/kavrin under a pseudo-terminal,
// lines typed at the prompt, the screen compared exactly.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/support/pty_session.h"
#include "tests/support/scratch_dir.h"

namespace {

// Each test gets its own working directory for save and read.
class ShellE2e : public testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(dir_.empty()); }

    kt::launch_options options(const std::string& mon = "",
                               const std::string& program = kt::kavrin_path()) {
        kt::launch_options opt = kt::monitor_options(program);
        opt.cwd = dir_;
        if (!mon.empty()) opt.env_set.push_back("MON=" + mon);
        return opt;
    }
    // Starts the monitor and reads up to its first prompt; returns what came
    // before it.
    std::string start(kt::pty_session& p, const std::string& mon = "",
                      const std::string& program = kt::kavrin_path()) {
        EXPECT_TRUE(p.start(options(mon, program))) << p.error();
        auto before = p.read_until("&");
        EXPECT_TRUE(before) << p.text();
        return before.value_or("");
    }
    // Types one line and returns what follows its echo up to the next prompt.
    static std::string line(kt::pty_session& p, const std::string& text, int ms = 5000) {
        p.type(text + "\r");
        auto out = p.read_until("\n&", ms);
        if (!out) return "<timeout> " + p.rest();
        if (out->rfind(text, 0) != 0) return "<no echo> " + *out;
        return out->size() > text.size() ? out->substr(text.size() + 1) : "";
    }
    void write(const std::string& name, const std::string& text) {
        std::ofstream(dir_ + "/" + name, std::ios::binary) << text;
    }
    kt::scratch_dir scratch_{"shell"};
    const std::string& dir_ = scratch_.path();
};

struct typed_case {
    const char* line;
    const char* output;  // what follows the echo, up to the next prompt
};

// In order, in one session: the base changes carry over to the next rows.
const typed_case typed_cases[] = {
    {"", ""},
    {";;;", ""},
    {"db100", "0x000db100"},
    {"DB 100", "0x000000db\n0x00000100"},
    {"foo bar", "??? foo bar\n??? bar"},
    {"range; environment; cmd_edit", ""},
    {"1;2 [3]", "0x00000001\n0x00000002\n0x00000003"},
    {"10t 17o 1fH", "0x0000000a\n0x0000000f\n0x0000001f"},
    {"123456789", "0x23456789"},
    {"x = 5; x", "0x00000005"},
    {"1; r 3", "0x00000001\n0x00000001\n0x00000001"},
    {"[1 r 2] 2", "0x00000001\n0x00000001\n0x00000002"},
    {"[r 5] 3", "0x00000003"},
    {"echo hello there; 1", ""},
    {"wait", "Parameter error in monWait: "},
    {"wait 1000; 4", "0x00000004"},
    {"help q", "q \nExit monitor."},
    {"help save",
     "save [filename]\nSaves variables and macros into a file (default filename = save.mon).\n"
     "The file can be restored using the read command."},
    {"help foo bar", "There is no HELP for foo bar\n??? bar"},
    {"help DB", "There is no HELP for DB"},
    {"base", "Base is now 0x10 = 16t"},
    {"base 11h", "Base must be 16 or less.\nBase is now 0x10 = 16t"},
    {"base 10", "Base is now 0xa = 10t"},
    {"ff", "Illegal digit for base 10: ff\nIllegal digit for base 10: f\n0x00000000"},
    {"19o", "Illegal digit for base 8: 9o\n0x00000008"},
    {"base 16", "Base is now 0x10 = 16t"},
    {"base 65552", "Base is now 0x10 = 16t"},
    {"read nofile", "file open error on nofile"},
    {"read my-file.mon", "file open error on my\n??? -file.mon"},
};

TEST_F(ShellE2e, TypedLines) {
    kt::pty_session p;
    start(p);
    for (const typed_case& c : typed_cases) EXPECT_EQ(line(p, c.line), c.output) << c.line;
    p.type("q\r");
    auto st = p.wait_exit();
    ASSERT_TRUE(st);
    EXPECT_TRUE(WIFEXITED(*st) && WEXITSTATUS(*st) == 0);
}

TEST_F(ShellE2e, BannerComesFirst) {
    kt::pty_session p;
    std::string before = start(p);
    EXPECT_EQ(before.rfind("\nKavrin Version 970122\n", 0), 0u) << before;
}

// The Windows program names its release, and its 32-bit base refuses what
// the 16-bit one cuts down to sixteen.
TEST_F(ShellE2e, WindowsProgramBannerAndBase) {
    if (kt::kavrinwin_path().empty()) GTEST_SKIP() << "no kavrinwin in this build";
    kt::pty_session p;
    std::string before = start(p, "", kt::kavrinwin_path());
    EXPECT_EQ(before.rfind("\nKavrin Version 970122\nRelease Notes: 961219\nNew command: eep\n"
                           "This is an early release. Please report all odd behavior to Zelkor\n",
                           0),
              0u)
        << before;
    EXPECT_EQ(line(p, "base 65552"), "Base must be 16 or less.\nBase is now 0x10 = 16t");
    EXPECT_EQ(line(p, "base 10"), "Base is now 0xa = 10t");
}

TEST_F(ShellE2e, HelpOverview) {
    kt::pty_session p;
    start(p);
    std::string out = line(p, "help");
    EXPECT_EQ(out.rfind("HELP is available for the following commands:\n"
                        "    vars        expr        define      macs        r           echo        \n"
                        "    wait        base        save        read        range       environment \n"
                        "    help        h           ?           cmd_edit    ",
                        0),
              0u)
        << out;
    EXPECT_NE(out.find("\nFor more information, type HELP command."), std::string::npos) << out;
    EXPECT_EQ(line(p, "h"), out);
    EXPECT_EQ(line(p, "?"), out);
}

TEST_F(ShellE2e, EnvironmentLineRunsBeforeTheFirstPrompt) {
    kt::pty_session p;
    std::string before = start(p, "base 10; shv = 12; vars");
    EXPECT_NE(before.find("Base is now 0xa = 10t\n"), std::string::npos) << before;
    EXPECT_NE(before.find("shv = 0000000c\n"), std::string::npos) << before;
    EXPECT_EQ(line(p, "shv"), "0x0000000c");
}

TEST_F(ShellE2e, QuitInTheEnvironmentLineEndsBeforeAnyPrompt) {
    kt::pty_session p;
    ASSERT_TRUE(p.start(options("1; q; 2"))) << p.error();
    auto st = p.wait_exit();
    ASSERT_TRUE(st) << p.text();
    EXPECT_TRUE(WIFEXITED(*st) && WEXITSTATUS(*st) == 0);
    EXPECT_NE(p.text().find("0x00000001\n0x00000002\n"), std::string::npos) << p.text();
    EXPECT_EQ(p.text().find('&'), std::string::npos) << p.text();
}

TEST_F(ShellE2e, SaveThenReadRestoresVariablesAndMacros) {
    kt::pty_session p;
    start(p);
    EXPECT_EQ(line(p, "shv = 1234"), "");
    EXPECT_EQ(line(p, "define shm shv + 1"), "");
    EXPECT_EQ(line(p, "save"), "");
    EXPECT_EQ(line(p, "shv = 0; define shm 0"), "");
    // Each file line is prompted and echoed; the file's end shows one more
    // prompt before the top level's own.
    p.type("read\r");
    auto out = p.read_until("&&");
    ASSERT_TRUE(out) << p.rest();
    // The bridge tools' own variables come first.
    const std::string tail = "\n&shv = 00001234h\n&define shm shv + 1\n";
    EXPECT_EQ(out->rfind("read\n&", 0), 0u) << *out;
    ASSERT_GE(out->size(), tail.size());
    EXPECT_EQ(out->substr(out->size() - tail.size()), tail) << *out;
    EXPECT_EQ(line(p, "shm"), "0x00001235");
    EXPECT_EQ(line(p, "save x.mon; 7"), "0x00000007");
    EXPECT_TRUE(std::filesystem::exists(dir_ + "/x.mon; 7"));
}

TEST_F(ShellE2e, CommandFiles) {
    write("a.mon", "1\nq\n2\n");
    write("b.mon", "3\nquit\n4\n");
    write("self.mon", "read self.mon\n");
    kt::pty_session p;
    start(p);
    // q ends the file only, and the rest of the line that read it is not run.
    p.type("read a.mon; 9\r");
    auto out = p.read_until("&q\n&");
    ASSERT_TRUE(out) << p.rest();
    EXPECT_EQ(*out, "read a.mon; 9\n&1\n0x00000001\n");
    EXPECT_EQ(line(p, "5"), "0x00000005");
    // A file that reads itself stops at the nesting limit, and the monitor
    // goes on.
    p.type("read self.mon\r");
    ASSERT_TRUE(p.expect("&read self.mon\nfile open error on self.mon\n")) << p.rest();
    p.settle();
    p.skip();
    EXPECT_EQ(line(p, "6"), "0x00000006");
    // quit ends the file and then the program.
    p.type("read b.mon\r");
    auto st = p.wait_exit();
    ASSERT_TRUE(st) << p.text();
    EXPECT_TRUE(WIFEXITED(*st) && WEXITSTATUS(*st) == 0);
    EXPECT_NE(p.text().find("&3\n0x00000003\n&quit\n"), std::string::npos) << p.text();
    EXPECT_EQ(p.text().find("0x00000004"), std::string::npos) << p.text();
}

TEST_F(ShellE2e, RepeatWithoutCountRunsUntilAKeyWhichStartsTheNextLine) {
    kt::pty_session p;
    start(p);
    p.type("1; r\r");
    ASSERT_TRUE(p.expect("0x00000001\n0x00000001\n0x00000001\n"));
    p.type("5");
    // The passes print no "&": the next prompt comes only after the loop ends.
    ASSERT_TRUE(p.expect("&5", 10000)) << p.rest().substr(0, 200);
    p.type("\r");
    EXPECT_TRUE(p.expect("\n0x00000005\n&")) << p.rest().substr(0, 200);
}

// Keys of a script are its lines, so no key can end r there: the break does,
// and the script goes on with its next line.
TEST_F(ShellE2e, RepeatWithoutCountInAScriptEndsAtABreak) {
    write("loop.mon", "1; r\n2+3\n");
    kt::launch_options opt = options();
    opt.argv = {"/bin/sh", "-c", "exec \"$0\" -q < loop.mon", kt::kavrin_path()};
    kt::pty_session p;
    ASSERT_TRUE(p.start(opt)) << p.error();
    ASSERT_TRUE(p.expect("0x00000001\n0x00000001\n")) << p.text();
    p.send_signal(SIGINT);
    EXPECT_TRUE(p.expect("0x00000005\n")) << p.rest().substr(0, 200);
    auto st = p.wait_exit();
    ASSERT_TRUE(st) << p.rest().substr(0, 200);
    EXPECT_TRUE(WIFEXITED(*st) && WEXITSTATUS(*st) == 0);
}

TEST_F(ShellE2e, PipedScriptRunsAndEndsAtItsEnd) {
    kt::piped_result r = kt::run_piped(options(), "1; r 2\nhelp q\nbase 10\n");
    ASSERT_TRUE(r.finished);
    EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0);
    EXPECT_NE(r.out.find("&1; r 2\n0x00000001\n0x00000001\n&help q\nq \nExit monitor.\n"
                         "&base 10\nBase is now 0xa = 10t\n&"),
              std::string::npos)
        << r.out;
}

}  // namespace
