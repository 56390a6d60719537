// The evaluator: strict left-to-right operators, operands, parentheses and
// every message, as getexpr sees a text and as the expr command prints it.
#include <string>

#include "expr/shift.h"
#include "expr/var.h"
#include "expr_fixture.h"
#include "hw/hw.h"
#include "kavrin/build.h"
#include "platform/sim/sim.h"
#include "shell/cmd_table.h"

namespace {

struct ValueCase {
    const char* text;
    uint32_t value;
    const char* rest;    // what is left at cmd_ptr
    const char* output;  // messages printed on the way
};

class EvalValues : public ExprTest, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(EvalValues, ComputesAndStopsWhereNoOperatorFollows) {
    const ValueCase& c = GetParam();
    Eval e = eval(c.text);
    EXPECT_TRUE(e.ok) << c.text;
    EXPECT_EQ(e.value, c.value) << c.text;
    EXPECT_EQ(e.rest, c.rest) << c.text;
    EXPECT_EQ(e.output, c.output) << c.text;
}

INSTANTIATE_TEST_SUITE_P(Table, EvalValues, ::testing::Values(
    // No precedence: strictly left to right; parentheses group.
    ValueCase{"2+3*4", 0x14, "", ""},
    ValueCase{"2+(3*4)", 0xe, "", ""},
    ValueCase{"(((1)))", 1, "", ""},
    // Monadic operators apply to the first operand only.
    ValueCase{"-1", 0xffffffff, "", ""},
    ValueCase{"~0", 0xffffffff, "", ""},
    ValueCase{"+7", 7, "", ""},
    ValueCase{"-2*3", 0xfffffffa, "", ""},
    ValueCase{"2*(-3)", 0xfffffffa, "", ""},
    // Every dyadic operator, with 32-bit wrap-around.
    ValueCase{"10:5", 0x105, "", ""},
    ValueCase{"b800:10", 0xb8010, "", ""},
    ValueCase{"ffffffff+2", 1, "", ""},
    ValueCase{"1-2", 0xffffffff, "", ""},
    ValueCase{"10000*10000", 0, "", ""},
    ValueCase{"ffffffff/2", 0x7fffffff, "", ""},
    ValueCase{"11%4", 1, "", ""},
    ValueCase{"f0|f", 0xff, "", ""},
    ValueCase{"ff^f", 0xf0, "", ""},
    ValueCase{"f0&3c", 0x30, "", ""},
    ValueCase{"1<<1f", 0x80000000, "", ""},
    ValueCase{"80000000>>1f", 1, "", ""},
    ValueCase{"ffffffff>>4", 0x0fffffff, "", ""},
    ValueCase{"1<<101", 2, "", ""},  // only the low byte of the count counts
    // Blanks: skipped before operands and operators, left behind the end.
    ValueCase{"  5 + 1", 6, "", ""},
    ValueCase{"2 *(3)", 6, "", ""},
    ValueCase{"5  ;d", 5, "  ;d", ""},
    ValueCase{"1 2", 1, " 2", ""},
    ValueCase{"1<2", 1, "<2", ""},  // a single < is no operator
    ValueCase{"10t+10", 0x1a, "", ""},
    // A ')' at the outermost level ends the expression and is consumed.
    ValueCase{"1+2) 4", 3, " 4", ""},
    // A missing ')' is reported, but the value is used.
    ValueCase{"(1+2", 3, "", "Nesting error: \n"},
    ValueCase{"4+(1+2 ;x", 7, " ;x", "Nesting error:  ;x\n"}));

struct FailCase {
    const char* text;
    const char* output;
};

class EvalFailures : public ExprTest, public ::testing::WithParamInterface<FailCase> {};

TEST_P(EvalFailures, FailWithCmdPtrWhereItWas) {
    const FailCase& c = GetParam();
    Eval e = eval(c.text);
    EXPECT_FALSE(e.ok) << c.text;
    EXPECT_EQ(e.value, 0xDEADBEEFu) << "the value must stay untouched: " << c.text;
    EXPECT_EQ(e.rest, c.text);
    EXPECT_EQ(e.output, c.output) << c.text;
}

INSTANTIATE_TEST_SUITE_P(Table, EvalFailures, ::testing::Values(
    // No operand at the start: silent, so commands can probe for arguments.
    FailCase{"", ""},
    FailCase{"   ", ""},
    FailCase{";1", ""},
    FailCase{"-", ""},
    FailCase{"zork", ""},
    // A '(' without an expression behind it is still a nesting error.
    FailCase{"(", "Nesting error: \n"},
    // An operator without an operand names the text behind it.
    FailCase{"1+", "Expression evaluation failed: \n"},
    FailCase{"1+ ;x", "Expression evaluation failed:  ;x\n"},
    FailCase{"2 * (3)", "Expression evaluation failed:  (3)\n"},
    FailCase{"2*-3", "Expression evaluation failed: -3\n"},
    FailCase{"1<<", "Expression evaluation failed: \n"},
    // Division and remainder by zero fail, naming the divisor.
    FailCase{"5/0", "Expression evaluation failed: 0\n"},
    FailCase{"5%(1-1) 7", "Expression evaluation failed: (1-1) 7\n"},
    // A failure inside parentheses reports on every level on the way out.
    FailCase{"(1+", "Expression evaluation failed: \nNesting error: 1+\n"}));

TEST(Shift, CountsOf32AndMoreDependOnTheBuild) {
    struct {
        uint32_t a, count, dos_left, win_left, dos_right, win_right;
    } cases[] = {
        {1, 0x1f, 0x80000000, 0x80000000, 0, 0},
        {0x80000000, 0x1f, 0, 0, 1, 1},
        {1, 0x20, 0, 1, 0, 1},            // 1<<20 in base 16
        {0x80000000, 0x20, 0, 0x80000000, 0, 0x80000000},
        {1, 0x21, 0, 2, 0, 0},
        {1, 0xff, 0, 0x80000000, 0, 0},
        {1, 0x120, 0, 1, 0, 1},           // only the low byte of the count
        {1, 0x101, 2, 2, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shift_left(c.a, c.count, false), c.dos_left) << c.a << "<<" << c.count;
        EXPECT_EQ(shift_left(c.a, c.count, true), c.win_left) << c.a << "<<" << c.count;
        EXPECT_EQ(shift_right(c.a, c.count, false), c.dos_right) << c.a << ">>" << c.count;
        EXPECT_EQ(shift_right(c.a, c.count, true), c.win_right) << c.a << ">>" << c.count;
    }
}

TEST_F(ExprTest, EvaluatorShiftsByTheRuleOfItsBuild) {
    EXPECT_EQ(eval("1<<20").value, KAVRIN_WIN ? 1u : 0u);
    EXPECT_EQ(eval("80000000>>120").value, KAVRIN_WIN ? 0x80000000u : 0u);
}

TEST_F(ExprTest, VariablesAreOperandsButNumbersComeFirst) {
    ASSERT_EQ(setvar("x", 5), 1);
    ASSERT_EQ(setvar("beef", 1), 1);
    ASSERT_EQ(setvar("cnt,2", 2), 1);
    EXPECT_EQ(eval("x+1").value, 6u);
    EXPECT_EQ(eval("x +1").value, 6u);
    EXPECT_EQ(eval("(x)*x").value, 25u);
    EXPECT_EQ(eval("beef").value, 0xbeefu);
    EXPECT_EQ(eval("cnt,2<<4").value, 0x20u);
    Eval e = eval("xy");
    EXPECT_FALSE(e.ok);
    EXPECT_EQ(e.output, "");
}

TEST_F(ExprTest, StarReadsALongWordOfPhysicalMemory) {
#if KAVRIN_WIN
    // The Windows build makes its windows through the driver.
    ASSERT_TRUE(vxdOpen());
#endif
    sim::machine().mem_write(0x20000, 0x11223344, 4);
    sim::machine().mem_write(0x20004, 0x55667788, 4);
    EXPECT_EQ(eval("*20000").value, 0x11223344u);
    EXPECT_EQ(eval("*20000+4").value, 0x11223348u);
    EXPECT_EQ(eval("*(20000+4)").value, 0x55667788u);
}

TEST_F(ExprTest, ParenthesesNestedBeyondTheLimitFailInOneLine) {
    // Deeper than any typed line can reach; the stack must not run out.
    std::string deep(100000, '(');
    deep += "1";
    Eval e = eval(deep);
    EXPECT_FALSE(e.ok);
    ASSERT_EQ(e.output.rfind("Nesting too deep: ", 0), 0u);
    EXPECT_EQ(e.output.find('\n'), e.output.size() - 1) << "one line only";

    // 200 levels are still fine.
    std::string ok = std::string(200, '(') + "1" + std::string(200, ')');
    Eval e2 = eval(ok);
    EXPECT_TRUE(e2.ok);
    EXPECT_EQ(e2.value, 1u);
    EXPECT_EQ(e2.output, "");
}

TEST_F(ExprTest, ExprCommandPrintsHexAndSignedDecimal) {
    struct {
        const char* args;
        const char* output;
        const char* rest;
    } cases[] = {
        {" 2+3*4", "0x00000014 = 20t\n", ""},
        {" -1", "0xffffffff = -1t\n", ""},
        {" ~0", "0xffffffff = -1t\n", ""},
        {" 1<<1f", "0x80000000 = -2147483648t\n", ""},
        {" 2*(-3)", "0xfffffffa = -6t\n", ""},
        {" 1 2", "0x00000001 = 1t\n", " 2"},
        {"", "Expression evaluation failed: \n", ""},
        // The argument text is named with its leading blank and left in place.
        {" 1+", "Expression evaluation failed: \nExpression evaluation failed:  1+\n", " 1+"},
        {" (1+",
         "Expression evaluation failed: \nNesting error: 1+\nExpression evaluation failed:  (1+\n",
         " (1+"},
    };
    ASSERT_STREQ(expr_cmds[0].cmd_str, "expr");
    for (const auto& c : cases) {
        Command r = run_command(expr_cmds[0].cmd.func, c.args);
        EXPECT_EQ(r.output, c.output) << c.args;
        EXPECT_EQ(r.rest, c.rest) << c.args;
    }
    // Through the interpreter, what follows the expression is the next command.
    EXPECT_EQ(run("expr 1 2"), "0x00000001 = 1t\n0x00000002\n");
}

}  // namespace
