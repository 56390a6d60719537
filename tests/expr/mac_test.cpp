// The macro store: definition, lookup, running and resuming, listing and
// saving, the capacity of both areas, nesting and the recursion limit, and
// macros that change the store while they run.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "expr/mac.h"
#include "expr/store_alloc.h"
#include "expr_fixture.h"

namespace {

std::string hex_line(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%8.8x\n", v);
    return buf;
}

const std::string TOO_DEEP = "Macro calls nested more than 32 deep, stopped at ";

TEST_F(ExprTest, DefinedMacroRunsAndInterpretationResumesAtTheNextBlank) {
    EXPECT_EQ(run("define t1 1; 2"), "");
    EXPECT_EQ(run("t1"), hex_line(1) + hex_line(2));
    EXPECT_EQ(run("t1 3"), hex_line(1) + hex_line(2) + hex_line(3));
    // Glued to the name by a separator, the next word is skipped with it.
    EXPECT_EQ(run("t1;2 3"), hex_line(1) + hex_line(2) + hex_line(3));
    EXPECT_EQ(run("t1;4 3"), hex_line(1) + hex_line(2) + hex_line(3));
    // The whole rest of the line is the body, separators and brackets included.
    EXPECT_EQ(run("define t2 [1] ;  2 ; 5"), "");
    EXPECT_EQ(run("macs"), "define t1 1; 2\ndefine t2 [1] ;  2 ; 5\n");
}

TEST_F(ExprTest, MacroNamesMatchWholeAndCaseSensitively) {
    run("define t1 1");
    EXPECT_EQ(run("T1"), "??? T1\n");
    EXPECT_EQ(run("t10"), "??? t10\n");
    EXPECT_EQ(run("t1+5"), hex_line(1));  // the operator ends the name
    // A hexadecimal name runs as a command word but is a number in expressions.
    run("define add 5");
    EXPECT_EQ(run("add"), hex_line(5));
    EXPECT_EQ(run("expr add"), "0x00000add = 2781t\n");
    // Commands come first: a macro named like one never runs.
    run("define expr 7");
    EXPECT_EQ(run("expr 1"), "0x00000001 = 1t\n");
}

TEST_F(ExprTest, DefineWithoutBodyDeletesAndRedefinitionMovesToTheEnd) {
    EXPECT_EQ(run("macs"), "");
    run("define n1 1");
    run("define n2 2");
    run("define n3 3");
    EXPECT_EQ(run("define zz"), "");  // not defined: nothing happens
    run("define n2");
    EXPECT_EQ(run("macs"), "define n1 1\ndefine n3 3\n");
    EXPECT_EQ(run("n2"), "??? n2\n");
    run("define n1 11");
    EXPECT_EQ(run("macs"), "define n3 3\ndefine n1 11\n");
    // Bodies that moved are still found through their entries.
    EXPECT_EQ(run("n3 n1"), hex_line(3) + hex_line(0x11));
    // A name made only of a delimiter stores nothing.
    EXPECT_EQ(run("define ;5"), "");
    EXPECT_EQ(run("macs"), "define n3 3\ndefine n1 11\n");
}

TEST_F(ExprTest, NameAreaHoldsFortyOneOneCharacterNames) {
    // Letters that are not command names.
    const std::string names = "abgjklnoptuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    ASSERT_EQ(names.size(), 42u);
    for (int i = 0; i < 41; ++i) ASSERT_EQ(run("define " + names.substr(i, 1) + " 1"), "") << i;
    EXPECT_EQ(run("define Z 1"), "Out of macro space...\n");
    EXPECT_EQ(run("Z"), "??? Z\n");
    EXPECT_EQ(run("Y"), hex_line(1));
}

TEST_F(ExprTest, NameAreaHoldsTwentyFourFourCharacterNames) {
    for (int i = 0; i < 24; ++i) {
        std::string name = "mc" + std::string(1, char('A' + i)) + "x";
        ASSERT_EQ(run("define " + name + " 1"), "") << i;
    }
    EXPECT_EQ(run("define mcZx 1"), "Out of macro space...\n");
    // A shorter name still fits in what is left.
    EXPECT_EQ(run("define mcZ 1"), "");
}

TEST_F(ExprTest, BodyAreaCapacityIsExact) {
    // The first body takes 1990 bytes of 2000, leaving 10.
    ASSERT_EQ(run("define big " + std::string(1989, 'x')), "");
    std::string before = run("macs");
    EXPECT_EQ(run("define t2 " + std::string(10, 'y')), "Out of macro space...\n");
    EXPECT_EQ(run("macs"), before);
    EXPECT_EQ(run("define t2 " + std::string(9, 'y')), "");
    // Redefining with a body that does not fit loses the old macro.
    EXPECT_EQ(run("define t2 " + std::string(10, 'z')), "Out of macro space...\n");
    EXPECT_EQ(run("macs"), before);
}

TEST_F(ExprTest, MacrosCallMacros) {
    run("define c1 1 c2");
    run("define c2 2 c3 4");
    run("define c3 3");
    EXPECT_EQ(run("c1 5"), hex_line(1) + hex_line(2) + hex_line(3) + hex_line(4) + hex_line(5));
}

TEST_F(ExprTest, RecursionStopsAtAFixedDepthWithOneLine) {
    run("define t1 1; t1");
    std::string expected;
    for (int i = 0; i < 32; ++i) expected += hex_line(1);
    expected += TOO_DEEP + "t1\n";
    // After the stop the typed line goes on.
    EXPECT_EQ(run("t1 9"), expected + hex_line(9));

    // Two calls per level would multiply the messages without the stop
    // reaching every running level; through another macro as well.
    run("define t2 t2 t2");
    EXPECT_EQ(run("t2"), TOO_DEEP + "t2\n");
    run("define p1 p2 7");
    run("define p2 p1 p1");
    EXPECT_EQ(run("p1"), TOO_DEEP + "p1\n");
    // The limit is gone once the outermost macro has returned.
    EXPECT_EQ(run("t1; 9"), expected + hex_line(9));
}

TEST_F(ExprTest, RunningMacroMayRedefineItselfAndTheMacrosAroundIt) {
    // t1 runs zk, which deletes and redefines t1 (moving zk's own body, and
    // the bodies behind it, in the area) and then redefines itself.  Both go
    // on with the text they started with.
    run("define t1 zk; 3");
    run("define zk define t1 4");
    run("define zz " + std::string(300, '8'));
    EXPECT_EQ(run("t1"), hex_line(3));
    EXPECT_EQ(run("t1"), hex_line(4));
    EXPECT_EQ(run("macs"),
              "define zk define t1 4\ndefine zz " + std::string(300, '8') + "\ndefine t1 4\n");

    run("define self define self 5; 6");
    EXPECT_EQ(run("self 7"), hex_line(7));
    EXPECT_EQ(run("self"), hex_line(5) + hex_line(6));

    // A macro deleted by the macro it calls finishes its own text.
    run("define wipe ww; 1");
    run("define ww define wipe");
    EXPECT_EQ(run("wipe 2"), hex_line(1) + hex_line(2));
    EXPECT_EQ(run("wipe"), "??? wipe\n");
    EXPECT_EQ(run("macs"), "define zk define t1 4\ndefine zz " + std::string(300, '8') +
                               "\ndefine t1 4\ndefine self 5; 6\ndefine ww define wipe\n");
}

TEST_F(ExprTest, SavedMacrosReadBackAsDefinitions) {
    run("define t1 d 0 l 10; d 100");
    run("define t2 [1] r 3");
    char* buf = nullptr;
    size_t size = 0;
    FILE* fp = open_memstream(&buf, &size);
    ASSERT_NE(fp, nullptr);
    save_macs(fp, "mem");
    std::fclose(fp);
    std::string saved(buf, size);
    std::free(buf);
    EXPECT_EQ(saved, "define t1 d 0 l 10; d 100\ndefine t2 [1] r 3\n");
    init_mac();
    for (size_t start = 0, nl; (nl = saved.find('\n', start)) != std::string::npos; start = nl + 1)
        run(saved.substr(start, nl - start));
    EXPECT_EQ(run("macs"), saved);

    FILE* ro = std::fopen("/dev/null", "r");
    ASSERT_NE(ro, nullptr);
    testing::internal::CaptureStdout();
    save_macs(ro, "save.mon");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "error saving macros to save.mon\n");
    std::fclose(ro);
}

int allocations = 0;
int fail_at = 0;
void* counted_alloc(size_t n) { return ++allocations == fail_at ? nullptr : std::malloc(n); }

TEST_F(ExprTest, WithoutAnAreaNoMacroIsStoredOrFound) {
    struct {
        int fail_at;
        const char* message;
    } cases[] = {
        {1, "Error allocating macro name buffer\n"},
        {2, "Error allocating macro buffer\n"},
    };
    for (const auto& c : cases) {
        run("define t1 1");
        allocations = 0;
        fail_at = c.fail_at;
        store_alloc = counted_alloc;
        testing::internal::CaptureStdout();
        init_mac();
        std::string out = testing::internal::GetCapturedStdout();
        store_alloc = std::malloc;
        EXPECT_EQ(out, c.message);
        EXPECT_EQ(run("define t1 1"), "Out of macro space...\n");
        EXPECT_EQ(run("define t2"), "Out of macro space...\n");
        EXPECT_EQ(run("t1"), "??? t1\n");
        EXPECT_EQ(run("macs"), "");
        init_mac();
    }
}

}  // namespace
