// Random texts through the evaluator and random command lines through the
// interpreter: no crash, no read outside the texts and stores (run under the
// sanitizers), and getexpr keeps its contract on every text.
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "expr/expr.h"
#include "expr/mac.h"
#include "expr/var.h"
#include "expr_fixture.h"
#include "shell/mon.h"
#include "shell/scan.h"

namespace {

TEST_F(ExprTest, RandomTextsKeepTheGetexprContract) {
    std::mt19937 rng(12345);
    const std::string alphabet = "0123456789abcdefxyhot()()+-~*/%|^&:<<>> ;[]\t=";
    setvar("x", 3);
    setvar("y", 0);
    for (int i = 0; i < 20000; ++i) {
        std::string text;
        int len = rng() % 24;
        for (int k = 0; k < len; ++k) text += alphabet[rng() % alphabet.size()];
        std::vector<char> buf(text.begin(), text.end());
        buf.push_back('\0');
        char* start = buf.data();
        cmd_start_ptr = cmd_ptr = start;
        uint32_t value = 0xDEADBEEF;
        testing::internal::CaptureStdout();
        uint16_t ok = getexpr(&value);
        testing::internal::GetCapturedStdout();
        if (ok) {
            ASSERT_GT(cmd_ptr, start) << text;
            ASSERT_LE(cmd_ptr, start + text.size()) << text;
        } else {
            ASSERT_EQ(cmd_ptr, start) << text;
            ASSERT_EQ(value, 0xDEADBEEFu) << text;
        }
    }
}

TEST_F(ExprTest, RandomCommandLinesEndAndStayInBounds) {
    // Words of the expression language only: no command that waits, repeats,
    // touches files or hardware can be formed from them.
    const std::vector<std::string> tokens = {
        "define", "zk", "zm", "zk", "xv", "yv", "=", "=", "+", "(", ")", "1", "ff", ";", "[", "]",
        "-", "*", "<<", ">>", "/", "%", "0", " ", " ", " ", "macs", "vars", "expr", "~", ":"};
    std::mt19937 rng(777);
    for (int i = 0; i < 3000; ++i) {
        if (i % 500 == 0) {
            init_vars();
            init_mac();
        }
        std::string line;
        int n = rng() % 16;
        for (int k = 0; k < n; ++k) line += tokens[rng() % tokens.size()];
        run(line);
        ASSERT_EQ(quit_flag, 0) << line;
    }
}

}  // namespace
