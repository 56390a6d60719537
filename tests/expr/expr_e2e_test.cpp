// Expressions, variables and macros as a person at the keyboard sees them:
// build/kavrin under a pseudo-terminal.  Each step is a typed line and the
// exact text that follows its echo up to the next prompt.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/monitor_session.h"

namespace {

// Runs scripted sessions against the real program, one process per session. The test starts it
// with the session's environment strings, waits for the first & prompt, then types each step and
// compares everything up to the next prompt with the echoed line plus the expected output. Steps
// of a session share that process, so variables and macros from earlier steps are still there and
// the order of steps matters.
struct Step {
    std::string line;    // typed, then Enter
    std::string output;  // what follows the echo, up to the next prompt
};

struct Session {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> env = {};
};

std::string hex_line(unsigned v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%8.8x\n", v);
    return buf;
}

// Expected output of "t1 9" when t1 is "1; t1": each of 32 levels prints 1 before calling itself,
// the next call is refused with one message, and the typed line then goes on to 9.
std::string deep_recursion() {
    std::string out;
    for (int i = 0; i < 32; ++i) out += hex_line(1);
    return out + "Macro calls nested more than 32 deep, stopped at t1\n" + hex_line(9);
}

class ExprE2e : public ::testing::TestWithParam<Session> {};

TEST_P(ExprE2e, Session) {
    kt::launch_options opt = kt::monitor_options(kt::kavrin_path());
    for (const std::string& e : GetParam().env) opt.env_set.push_back(e);
    kt::monitor_session mon;
    ASSERT_TRUE(mon.start(opt)) << mon.p.error() << mon.p.text();
    for (const Step& s : GetParam().steps)
        EXPECT_EQ(mon.type_line(s.line + "\r"), s.line + "\n" + s.output) << s.line;
    EXPECT_TRUE(mon.quit());
}

// In the Variables session cnt goes from 5 to 6 and Cnt is 7, so cnt+Cnt prints 0xd.
INSTANTIATE_TEST_SUITE_P(
    Typed, ExprE2e,
    ::testing::Values(
        Session{"Expressions",
                {{"expr 2+3*4", "0x00000014 = 20t\n"},
                 {"2+(3*4)", "0x0000000e\n"},
                 {"expr 10:5 b800:10", "0x00000105 = 261t\n0x000b8010\n"},
                 {"expr (1+2", "Nesting error: \n0x00000003 = 3t\n"},
                 {"expr 1+2) 4", "0x00000003 = 3t\n0x00000004\n"}}},
        Session{"Variables",
                {{"cnt = 5", ""},
                 {"cnt = cnt+1; Cnt = 7", ""},
                 {"expr cnt+Cnt", "0x0000000d = 13t\n"},
                 {"cnt =", "Variable not set: cnt =\n"},
                 {"cnt =", "Variable not found: cnt =\nVariable not set: cnt =\n"},
                 {"Cnt = 1+", "Expression evaluation failed: \nVariable not set: Cnt = 1+\n"
                              "Expression evaluation failed: \n??? 1+\n"},
                 {"expr Cnt", "0x00000007 = 7t\n"}}},
        Session{"Macros",
                {{"define t1 1; 2", ""},
                 {"t1;5 3", hex_line(1) + hex_line(2) + hex_line(3)},
                 {"macs", "define t1 1; 2\n"},
                 {"define t1", ""},
                 {"macs", ""},
                 {"define t1 1; t1", ""},
                 {"t1 9", deep_recursion()}}},
        Session{"EnvironmentLineDefinesBeforeThePrompt",
                {{"t1", "0x00000004 = 4t\n"}},
                {"MON=x = 3; define t1 expr x+1"}}),
    [](const ::testing::TestParamInfo<Session>& info) { return info.param.name; });

}  // namespace
