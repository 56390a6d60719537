// Repeat, echo, wait, base and the quit commands, run as whole lines.
#include <chrono>
#include <cstring>

#include "shell/mon.h"
#include "shell/scan.h"
#include "shell_fixture.h"

namespace {

size_t count_of(const std::string& text, const std::string& needle) {
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

struct line_case {
    const char* line;
    const char* output;
};

class ScriptLineTest : public ShellTest, public testing::WithParamInterface<line_case> {};

TEST_P(ScriptLineTest, PrintsExactly) {
    EXPECT_EQ(run_line(GetParam().line), GetParam().output) << GetParam().line;
}

#define ONE "0x00000001\n"
#define TWO "0x00000002\n"
#define THREE "0x00000003\n"

INSTANTIATE_TEST_SUITE_P(
    Repeat, ScriptLineTest,
    testing::Values(
        line_case{"1; r 3", ONE ONE ONE}, line_case{"1; r 1", ONE},
        line_case{"1;r 2;2", ONE ONE TWO}, line_case{"1 r 2 2", ONE ONE TWO},
        // r inside brackets repeats the part of the block before it.
        line_case{"[1 r 2] 2", ONE ONE TWO},
        line_case{"[r 5] 3", THREE}, line_case{"r 3", ""},
        // A count that is an expression; the rest of the line runs once.
        line_case{"1 r 1+1; 3", ONE ONE THREE},
        // Glued to the count: the cut goes back to the delimiter before r.
        line_case{"2;r 2;r 2", TWO TWO TWO TWO}));

INSTANTIATE_TEST_SUITE_P(
    EchoWaitBase, ScriptLineTest,
    testing::Values(
        line_case{"echo hello; 1 [2]", ""}, line_case{"1; echo", ONE},
        line_case{"wait 1000; 1", ONE}, line_case{"wait 1; 1", ONE},
        line_case{"wait", "Parameter error in monWait: \n"},
        line_case{"wait; 1", "Parameter error in monWait: ; 1\n" ONE},
        line_case{"wait zz 1", "Parameter error in monWait: zz 1\n" ONE},
        line_case{"base", "Base is now 0x10 = 16t\n"},
        line_case{"base 10; base 16", "Base is now 0xa = 10t\nBase is now 0x10 = 16t\n"},
        line_case{"base 11h", "Base must be 16 or less.\nBase is now 0x10 = 16t\n"},
        line_case{"base 10010", "Base must be 16 or less.\nBase is now 0x10 = 16t\n"},
        line_case{"base 8; 17; base 10h", "Base is now 0x8 = 8t\n0x0000000f\nBase is now 0x10 = 16t\n"},
        line_case{"base 0; 1; base 16",
                  "Base is now 0x0 = 0t\nIllegal digit for base 0: 1; base 16\n0x00000000\n"
                  "Base is now 0x10 = 16t\n"},
#if KAVRIN_WIN
        line_case{"base 65552", "Base must be 16 or less.\nBase is now 0x10 = 16t\n"}
#else
        // The 16-bit build keeps the low 16 bits: 0x10010 is sixteen.
        line_case{"base 65552", "Base is now 0x10 = 16t\n"}
#endif
        ));

TEST_F(ShellTest, WaitReallyCounts) {
    // 0x1000000 iterations take tens of milliseconds; a loop the optimiser
    // removed would take none.
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(run_line("wait 1000000"), "");
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(took).count(), 3);
}

TEST_F(ShellTest, NestedBlocksRepeatEachLevel) {
    std::string out = run_line("[1 [2 r 2] r 3]");
    EXPECT_EQ(count_of(out, ONE), 3u);
    EXPECT_EQ(count_of(out, TWO), 6u);
    EXPECT_EQ(out.substr(0, 33), ONE TWO TWO);
}

TEST_F(ShellTest, ACompleteBlockBeforeRIsPartOfTheRepetition) {
    // The whole line repeats, assignment included, so shn ends at 1.
    EXPECT_EQ(run_line("shn = 0; [shn = shn + 1] r 3; shn"), ONE);
    // Inside an open block only the block repeats.
    EXPECT_EQ(run_line("shn = 0; [shn = shn + 1 r 3]; shn"), THREE);
    run_line("shn =");
}

TEST_F(ShellTest, RepeatInAMacroStaysInsideTheBody) {
    run_line("define shr 2 r 2");
    EXPECT_EQ(run_line("1; shr"), ONE TWO TWO);
    run_line("define shr");
}

TEST_F(ShellTest, RepeatWithoutMemoryRunsTheCountAsTheNextCommand) {
    void* (*saved)(size_t) = repeat_alloc;
    repeat_alloc = [](size_t) -> void* { return nullptr; };
    std::string out = run_line("1 r 3");
    repeat_alloc = saved;
    EXPECT_EQ(out, ONE "Allocation for repeat command failed...\n" THREE);
}

TEST_F(ShellTest, RepeatRestoresTheTextStart) {
    char text[] = "1 r 2; 3";
    cmd_start_ptr = cmd_ptr = text;
    capture([&] { interp(nullptr); });
    EXPECT_EQ(cmd_start_ptr, text);
}

TEST_F(ShellTest, ScanBackFindsTheOpenBlock) {
    struct {
        const char* text;
        const char* r_at;  // the text just behind the r
        const char* block;
    } cases[] = {
        {"a [b] r", "", "a [b] r"},   {"a [b r", "", "b r"},  {"[a [b] r]", "]", "[a [b] r]"},
        {"x [y [z] r] w", "] w", "y [z] r] w"}, {"r", "", "r"},
    };
    for (const auto& c : cases) {
        char buf[64];
        std::strcpy(buf, c.text);
        cmd_start_ptr = buf;
        char* behind_r = buf + std::strlen(c.text) - std::strlen(c.r_at);
        EXPECT_STREQ(scan_back(behind_r), c.block) << c.text;
    }
    // A NUL before r (a body area holding several texts) ends the walk.
    char two[] = "ab\0c r";
    cmd_start_ptr = two;
    EXPECT_STREQ(scan_back(two + 6), "c r");
}

}  // namespace
