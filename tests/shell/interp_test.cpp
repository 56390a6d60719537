// The interpretation order and the walk over a line.
#include "expr/var.h"
#include "hw/hw.h"
#include "shell/mon.h"
#include "shell/scan.h"
#include "shell_fixture.h"

namespace {

struct line_case {
    const char* line;
    const char* output;
};

class InterpTest : public ShellTest, public testing::WithParamInterface<line_case> {};

TEST_P(InterpTest, PrintsExactly) {
    EXPECT_EQ(run_line(GetParam().line), GetParam().output) << GetParam().line;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, InterpTest,
    testing::Values(
        line_case{"", ""}, line_case{"   \t ", ""}, line_case{";;;", ""},
        line_case{"[];[ ]", ""},
        // No command db100: an expression of hex digits.
        line_case{"db100", "0x000db100\n"},
        // Names are case-sensitive: DB is an expression too.
        line_case{"DB 100", "0x000000db\n0x00000100\n"},
        line_case{"1;2 [3]4", "0x00000001\n0x00000002\n0x00000003\n0x00000004\n"},
        line_case{"foo bar", "??? foo bar\n??? bar\n"},
        line_case{"1 foo,x 2", "0x00000001\n??? foo,x 2\n0x00000002\n"},
        // Help-only topics are commands that do nothing.
        line_case{"range; environment; cmd_edit; 5", "0x00000005\n"},
        line_case{"\x80\xff 1", "??? \x80\xff 1\n0x00000001\n"}));

TEST_F(ShellTest, AssignmentComesBeforeCommands) {
    // "d" and "help" name commands, yet NAME = ... assigns a variable.
    EXPECT_EQ(run_line("shx = 5; shx"), "0x00000005\n");
    EXPECT_EQ(run_line("help = 7"), "");
    unsigned char* v = find_var("help");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(var_value(v), 7u);
    EXPECT_EQ(run_line("help ="), "Variable not set: help =\n");  // deleted again
    EXPECT_EQ(find_var("help"), nullptr);
}

TEST_F(ShellTest, CommandsComeBeforeMacros) {
    EXPECT_EQ(run_line("define shm 11"), "");
    EXPECT_EQ(run_line("shm"), "0x00000011\n");
    // A macro named like a command is never run.
    EXPECT_EQ(run_line("define q 22"), "");
    EXPECT_EQ(run_line("q"), "");
    EXPECT_EQ(quit_flag, 1);
    run_line("define q");
    run_line("define shm");
}

TEST_F(ShellTest, BreakFlagStopsTheLineBeforeTheNextCommand) {
    cntrlCFlag = 1;
    EXPECT_EQ(run_line("1; 2"), "");
}

TEST_F(ShellTest, QuitFlagsAreSetButTheLineRunsOn) {
    EXPECT_EQ(run_line("q; 3"), "0x00000003\n");
    EXPECT_EQ(quit_flag, 1);
    EXPECT_EQ(run_line("quit; 4"), "0x00000004\n");
    EXPECT_EQ(quit_flag, 0xFFFE);
}

TEST_F(ShellTest, InterpStopsAtTheEndLimit) {
    char text[] = "1 2";
    cmd_start_ptr = cmd_ptr = text;
    EXPECT_EQ(capture([&] { interp(text + 2); }), "0x00000001\n");
}

}  // namespace
