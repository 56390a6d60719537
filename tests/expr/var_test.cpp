// The variable store: packing and padding of the records, exact capacity,
// deletion, assignments and their messages, listing and saving.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "expr/store_alloc.h"
#include "expr/var.h"
#include "expr_fixture.h"
#include "shell/scan.h"

namespace {

// Names that are not numbers in base 16 and hold no delimiter.
const char ONE_CHAR_NAMES[] = "ghijklmnopqrstuvwxyzGHIJKLMNOPQRSTUVWXYZ!#$,.?@_{}";

std::string listing() { return run("vars"); }

TEST_F(ExprTest, RecordsArePackedWithValuesAtEvenOffsets) {
    // Records: g (6 bytes), hh (8), iii (8), jjjj (10), k (6).
    for (const char* n : {"g", "hh", "iii", "jjjj", "k"}) ASSERT_EQ(setvar(n, 0), 1);
    const unsigned char* base = find_var("g") - 2;
    EXPECT_EQ(find_var("hh") - base, 6 + 4);
    EXPECT_EQ(find_var("iii") - base, 14 + 4);
    EXPECT_EQ(find_var("jjjj") - base, 22 + 6);
    EXPECT_EQ(find_var("k") - base, 32 + 2);

    // Values are little-endian and independent of their neighbours.
    setvar("hh", 0x11223344);
    setvar("iii", 0xAABBCCDD);
    const unsigned char* v = find_var("hh");
    EXPECT_EQ(v[0], 0x44);
    EXPECT_EQ(v[3], 0x11);
    EXPECT_EQ(var_value(find_var("iii")), 0xAABBCCDDu);
    EXPECT_EQ(var_value(find_var("g")), 0u);
}

TEST_F(ExprTest, NamesMatchWholeAndCaseSensitively) {
    setvar("cnt", 5);
    setvar("Cnt", 7);
    EXPECT_NE(find_var("cnt+1"), nullptr);
    EXPECT_NE(find_var("cnt = 3"), nullptr);
    EXPECT_EQ(find_var("cn"), nullptr);
    EXPECT_EQ(find_var("cnt2"), nullptr);
    EXPECT_EQ(find_var("CNT"), nullptr);
    EXPECT_EQ(run("expr cnt+Cnt"), "0x0000000c = 12t\n");
}

TEST_F(ExprTest, CapacityIsFortyNineOneCharacterNames) {
    for (int i = 0; i < 49; ++i) {
        std::string name(1, ONE_CHAR_NAMES[i]);
        ASSERT_EQ(run(name + " = " + std::to_string(i)), "") << i;
    }
    EXPECT_EQ(run("} = 1"), "Out of variable space...\n");
    EXPECT_EQ(find_var("}"), nullptr);
    // Existing variables still change; a deletion makes room again.
    EXPECT_EQ(run("g = 77"), "");
    EXPECT_EQ(var_value(find_var("g")), 0x77u);
    EXPECT_EQ(run("h ="), "Variable not set: h =\n");
    EXPECT_EQ(run("} = 1"), "");
    EXPECT_EQ(run("' = 1"), "Out of variable space...\n");
}

TEST_F(ExprTest, CapacityIsThirtySevenTwoOrThreeCharacterNames) {
    for (int len : {2, 3}) {
        init_vars();
        for (int i = 0; i < 37; ++i) {
            std::string name = "v" + std::string(len - 1, ONE_CHAR_NAMES[i]);
            ASSERT_EQ(setvar(name.c_str(), i), 1) << len << " " << i;
        }
        testing::internal::CaptureStdout();
        EXPECT_EQ(setvar(len == 2 ? "zz" : "zzz", 1), 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Out of variable space...\n");
    }
}

TEST_F(ExprTest, ANameTooLongForTheRoomLeftIsRefusedWhole) {
    // 47 one-character records use 282 bytes: a name and its NUL must still
    // end below 294, so 11 characters fit at 282 but 12 do not.
    for (int i = 0; i < 47; ++i) ASSERT_EQ(setvar(std::string(1, ONE_CHAR_NAMES[i]).c_str(), i), 1);
    std::string before = listing();
    EXPECT_EQ(run("longernames1 = 1"), "Out of variable space...\n");
    EXPECT_EQ(listing(), before);
    EXPECT_EQ(find_var("longernames"), nullptr);
    EXPECT_EQ(run("longernames = 1"), "");
    EXPECT_EQ(var_value(find_var("longernames")), 1u);
    EXPECT_EQ(run("' = 1"), "Out of variable space...\n");
}

TEST_F(ExprTest, DeletionClosesTheGapAndKeepsTheOrder) {
    run("aa = 1; bbb = 2; c = 3; dddd = 4");
    EXPECT_EQ(run("bbb ="), "Variable not set: bbb =\n");
    EXPECT_EQ(listing(), "aa = 00000001\nc = 00000003\ndddd = 00000004\n");
    run("e1 = 5");
    run("aa =");
    EXPECT_EQ(listing(), "c = 00000003\ndddd = 00000004\ne1 = 00000005\n");
    // The pointers moved with the records.
    EXPECT_EQ(var_value(find_var("dddd")), 4u);
    EXPECT_EQ(run("aa ="), "Variable not found: aa =\nVariable not set: aa =\n");
}

TEST_F(ExprTest, AssignmentForms) {
    struct {
        const char* line;
        const char* output;
        const char* var;  // the variable set to 5, if any
    } cases[] = {
        {"x=5", "", "x"},
        {"x =5", "", "x"},
        {"x= 5", "", "x"},
        {"x\t=\t5", "", "x"},
        // Assignments come before commands: d is a variable here (one that
        // an expression never reads, since d is also a number).
        {"d = 5", "Note: d reads as a number in base 16: an expression takes the number, not the variable\n", "d"},
        // The name ends at the first delimiter.
        {"A+B = 5", "Note: A reads as a number in base 16: an expression takes the number, not the variable\n", "A"},
        // The second '=' begins the next command, which names nothing.
        {"x == 5", "Variable not set: x == 5\nVariable not set: = 5\n", nullptr},
        // A word that begins with a delimiter names no variable.
        {"+x = 5", "Variable not set: +x = 5\n", nullptr},
        {"= 5", "Variable not set: = 5\n", nullptr},
    };
    for (const auto& c : cases) {
        init_vars();
        EXPECT_EQ(run(c.line), c.output) << c.line;
        if (c.var) {
            ASSERT_NE(find_var(c.var), nullptr) << c.line;
            EXPECT_EQ(var_value(find_var(c.var)), 5u) << c.line;
        }
        if (!c.var) {
            EXPECT_EQ(listing(), "") << c.line;
        }
    }
    // In an expression d is still the number 0xd.
    EXPECT_EQ(run("expr d"), "0x0000000d = 13t\n");
}

TEST_F(ExprTest, AssignmentEvaluatesBeforeTheStoreChanges) {
    run("cnt = 5");
    run("cnt = cnt+1");
    EXPECT_EQ(var_value(find_var("cnt")), 6u);
    // A failing expression keeps the old value.
    EXPECT_EQ(run("cnt = 1+"),
              "Expression evaluation failed: \nVariable not set: cnt = 1+\n"
              "Expression evaluation failed: \n??? 1+\n");
    EXPECT_EQ(var_value(find_var("cnt")), 6u);
    // Commands go on behind the assignment.
    EXPECT_EQ(run("cnt = 9; vars"), "cnt = 00000009\n");
}

TEST_F(ExprTest, GetvarLeavesCmdPtrBehindTheName) {
    setvar("base0", 0x1234);
    Eval e = eval("  base0+1");
    EXPECT_EQ(e.value, 0x1235u);
    char text[] = "  base0 rest";
    cmd_ptr = text;
    uint32_t v = 0;
    ASSERT_EQ(getvar(&v), 1);
    EXPECT_EQ(v, 0x1234u);
    EXPECT_STREQ(cmd_ptr, " rest");
    char miss[] = "  nothing";
    cmd_ptr = miss;
    EXPECT_EQ(getvar(&v), 0);
    EXPECT_EQ(cmd_ptr, miss);
}

// Saved values carry the suffix h (and a leading 0 before a letter), so they
// read back the same in every base; the listing keeps the plain digits.
TEST_F(ExprTest, SavedVariablesReadBackAsAssignmentsInAnyBase) {
    run("cnt = 5; Cnt = fffffffe; x,y = 0; p = 9fffffff; q = a0000000");
    char* buf = nullptr;
    size_t size = 0;
    FILE* fp = open_memstream(&buf, &size);
    ASSERT_NE(fp, nullptr);
    save_vars(fp, "mem");
    std::fclose(fp);
    std::string saved(buf, size);
    std::free(buf);
    EXPECT_EQ(saved,
              "cnt = 00000005h\nCnt = 0fffffffeh\nx,y = 00000000h\np = 9fffffffh\nq = 0a0000000h\n");
    std::string listed = listing();
    EXPECT_EQ(listed, "cnt = 00000005\nCnt = fffffffe\nx,y = 00000000\np = 9fffffff\nq = a0000000\n");

    for (uint32_t base : {16u, 10u, 8u, 2u, 0u}) {
        init_vars();
        default_base = base;
        for (size_t start = 0, nl; (nl = saved.find('\n', start)) != std::string::npos; start = nl + 1)
            EXPECT_EQ(run(saved.substr(start, nl - start)), "") << "base " << base;
        default_base = 16;
        EXPECT_EQ(listing(), listed) << "base " << base;
    }
}

TEST_F(ExprTest, AWriteErrorStopsTheSaveWithOneLine) {
    run("a1 = 1; a2 = 2");
    FILE* ro = std::fopen("/dev/null", "r");
    ASSERT_NE(ro, nullptr);
    testing::internal::CaptureStdout();
    save_vars(ro, "save.mon");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "error saving variables to save.mon\n");
    std::fclose(ro);
}

void* no_memory(size_t) { return nullptr; }

TEST_F(ExprTest, WithoutItsBufferTheStoreHasNoRoom) {
    store_alloc = no_memory;
    testing::internal::CaptureStdout();
    init_vars();
    std::string out = testing::internal::GetCapturedStdout();
    store_alloc = std::malloc;
    EXPECT_EQ(out, "Error allocating variables buffers\n");
    EXPECT_EQ(run("x = 1"), "Out of variable space...\n");
    EXPECT_EQ(find_var("x"), nullptr);
    EXPECT_EQ(listing(), "");
    EXPECT_EQ(run("x ="), "Variable not found: x =\nVariable not set: x =\n");
}

}  // namespace
