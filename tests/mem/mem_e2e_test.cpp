// The memory and port commands as a person at the keyboard sees them:
// build/kavrin on the default simulated PC under a pseudo-terminal.  Each
// case is a short session of command lines, each with the exact text that
// follows its echo up to the next prompt.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/monitor_session.h"

namespace {

// Stands in for columns that a short line leaves empty. The monitor pads its lines to a fixed
// width, so the padding belongs to the exact text compared.
std::string blanks(size_t n) { return std::string(n, ' '); }
// Appends s to an empty string n times, so a count of zero gives an empty string.
std::string rep(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}
// The prompt is followed by 80 erase sequences, each stepping back, writing a blank and stepping
// back again. The pager tests split this string after its first 10 characters: they wait for "More
// (q to", then expect the remainder as the output of typing q.
const std::string PAGER = "More (q to stop, other char for more)..." + rep("\b \b", 80);

// Sets 0x20000.. to 00 01 .. 0f (free RAM of the default machine).
const char* const RAMP = "f 20000 l 10 0 1 2 3 4 5 6 7 8 9 a b c d e f";
// Byte display of the line that RAMP fills. The values 00 to 0f are all control codes, so the
// character column holds sixteen dots.
const std::string RAMP_BYTES = "00020000 00 01 02 03 04 05 06 07 - 08 09 0a 0b 0c 0d 0e 0f  ................\n";

// One exchange with the monitor. Steps of a case share one session, so a step may rely on the
// memory, the width and the address that earlier steps left behind.
struct Step {
    // Keys may go on after the first "\r"; these answer the command that is then running, as in
    // "eb 20000\rab  \r", where only "eb 20000" counts as the echo.
    std::string keys;    // typed; a line ends with "\r"
    std::string output;  // what follows the echo, up to the next prompt
    // Needed when the input line already holds a character typed earlier. After the waiting x has
    // stopped a display, a step of just "\r" has no text of its own, yet the echo is "x".
    const char* echo = nullptr;  // the echo when it is not the keys up to "\r"
};

// Plays all steps in one fresh monitor. It must return void, because a failing ASSERT_TRUE leaves
// the function with a plain return.
void run_steps(const std::vector<Step>& steps) {
    kt::monitor_session mon;
    ASSERT_TRUE(mon.start()) << mon.p.error() << mon.p.text();
    for (const Step& s : steps) {
        // When keys holds no "\r", find gives npos and substr takes the whole string as the echo.
        std::string echo = s.echo ? s.echo : s.keys.substr(0, s.keys.find('\r'));
        // The whole reply is compared, so an unexpected extra line or pager prompt fails the step.
        // EXPECT_EQ lets the later steps run after a mismatch; as they build on the same session,
        // the first failure reported is the one to look at.
        EXPECT_EQ(mon.type_line(s.keys), echo + "\n" + s.output) << "typed: " << echo;
    }
    mon.quit();
}

// The name becomes the last part of the test name, so it must be unique within its instantiation
// and hold only characters that googletest accepts there, which rules out blanks and dashes.
struct Case {
    const char* name;
    std::vector<Step> steps;
};

// googletest finds this through the namespace of Case, so it has to stay next to the type. Without
// it a failing parameter would be printed as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Holds no state of its own; run_steps creates the monitor, so no case sees memory changed by
// another.
class MemE2e : public ::testing::TestWithParam<Case> {};

// The single body behind every instantiation below. A case is addressed as, for example,
// Display/MemE2e.Session/CharacterColumn.
TEST_P(MemE2e, Session) { run_steps(GetParam().steps); }

// Passed as the last argument of each instantiation; without it googletest would number the cases,
// and adding one in the middle would rename those after it.
std::string name_of(const ::testing::TestParamInfo<Case>& info) { return info.param.name; }

// --- display ---------------------------------------------------------------

INSTANTIATE_TEST_SUITE_P(
    Display, MemE2e,
    ::testing::Values(
        Case{"FullLinesOfEachWidth",
             {{std::string(RAMP) + "\r", ""},
              {"db 20000 l 10\r", RAMP_BYTES},
              {"dw 20000 l 10\r", "00020000 0100 0302 0504 0706 - 0908 0b0a 0d0c 0f0e  ................\n"},
              {"dl 20000 l 10\r", "00020000 03020100 07060504 - 0b0a0908 0f0e0d0c  ................\n"},
              {"dd 20000 l 10\r", "00020000 03020100 07060504 - 0b0a0908 0f0e0d0c  ................\n"}}},
        Case{"ShortLinesKeepTheColumnsAndMoveOn",
             {{std::string(RAMP) + "\r", ""},
              {"db 20000 l 4\r", "00020000 00 01 02 03" + blanks(12) + " -" + blanks(24) + "  ...." + blanks(12) + "\n"},
              {"db 20004 l 0\r", "00020004" + blanks(24) + " -" + blanks(24) + "  " + blanks(16) + "\n"},
              {"d 20004 l 2\r", "00020004 04 05" + blanks(18) + " -" + blanks(24) + "  .." + blanks(14) + "\n"},
              {"dl 20000 l 6\r", "00020000 03020100 07060504 -" + blanks(18) + "  ......" + blanks(10) + "\n"},
              {"dw 20000 l 3\r", "00020000 0100 0302" + blanks(10) + " -" + blanks(20) + "  ..." + blanks(13) + "\n"}}},
        Case{"CharacterColumn",
             {{"eb 20000 1f 20 7e 7f 80 ff 41 61\r", ""},
              {"db 20000 l 8\r", "00020000 1f 20 7e 7f 80 ff 41 61 -" + blanks(24) + "  . ~\x7f..Aa" + blanks(8) + "\n"}}},
        Case{"PlainDisplayFollowsTheLastWidthAndAddress",
             {{std::string(RAMP) + "\r", ""},
              {"f 20010 l 10 0\r", ""},
              {"dw 20000 l 10\r", "00020000 0100 0302 0504 0706 - 0908 0b0a 0d0c 0f0e  ................\n"},
              {"d 20010 l 10\r", "00020010 0000 0000 0000 0000 - 0000 0000 0000 0000  ................\n"},
              {"eb 20000 41\r", ""},  // enter sets the width of d too
              {"d 20000 l 2\r", "00020000 41 01" + blanks(18) + " -" + blanks(24) + "  A." + blanks(14) + "\n"}}},
        Case{"KeyStopsADisplayAndStartsTheNextLine",
             {{"db 20000 l 10000\rx", ""},  // the waiting x stops it before the first line
              {"\r", "??? x\n", "x"}}}),
    name_of);

// Cases whose output is built from many lines.

// Right after start-up d shows 128 bytes from 0 as bytes: the same as db 0,
// whatever the vector table holds.
TEST(MemE2eLong, PlainDisplayStartsAtZeroWithBytes) {
    // A new session matters here: d remembers the last address and width, so its defaults can only
    // be seen before any other display.
    kt::monitor_session mon;
    ASSERT_TRUE(mon.start()) << mon.p.error();
    std::string d = mon.type_line("d\r");
    std::string db = mon.type_line("db 0\r");
    // Stops the test on a reply too short for the substr(2) below, which would throw if the
    // position lay past the end.
    ASSERT_EQ(d.substr(0, 2), "d\n");
    // Cuts off the two echoes, "d\n" with 2 characters and "db 0\n" with 5, and compares the rest.
    // The second command has to name address 0, since the first moved the current address on.
    EXPECT_EQ(d.substr(2), db.substr(5));
    EXPECT_EQ(std::count(d.begin(), d.end(), '\n'), 9);  // the echo and 8 lines
    EXPECT_EQ(d.substr(2, 9), "00000000 ");
    // Skips the echo and seven lines to reach the eighth, at 7 * 16 = 0x70. The 76 characters are
    // 8 for the address, 24 for eight bytes, 2 for the dash, 24 more for bytes, 2 blanks and 16
    // for the column.
    EXPECT_EQ(d.substr(2 + 7 * 77, 9), "00000070 ");  // 76 characters and a newline each
    mon.quit();
}

// The length counts bytes even for dw, so "l 4" shows two words and the next display starts at
// 20004, not 20008.
TEST(MemE2eLong, DisplayWithoutAddressContinuesBehindTheLastOne) {
    kt::monitor_session mon;
    ASSERT_TRUE(mon.start()) << mon.p.error();
    mon.type_line(std::string(RAMP) + "\r");
    mon.type_line("dw 20000 l 4\r");
    std::string d = mon.type_line("d\r");
    EXPECT_EQ(d.substr(0, 20), "d\n00020004 0504 0706");
    EXPECT_EQ(std::count(d.begin(), d.end(), '\n'), 9);
    // The 68 characters are 8 for the address, 20 for four words, 2 for the dash, 20 for four more
    // words, 2 blanks and 16 for the column. The size thus shows that d kept the word width.
    EXPECT_EQ(d.size(), 2 + 8 * 69u);  // word lines: 68 characters and a newline
    // The first plain d covered 0x80 bytes from 20004, so the second begins at 20084.
    EXPECT_EQ(mon.type_line("d\r").substr(0, 10), "d\n00020084");
    mon.quit();
}

// The end address is not itself shown: 20000 to 20100 is 0x100 bytes, exactly 16 lines. That stays
// below the 21 lines after which a display pauses.
TEST(MemE2eLong, EndAddressFormShowsSixteenLinesWithoutPausing) {
    kt::monitor_session mon;
    ASSERT_TRUE(mon.start()) << mon.p.error();
    mon.type_line("f 20000 l 100 0\r");
    std::string want = "d 20000 20100\n";
    for (int i = 0; i < 16; ++i) {
        char addr[16];
        // The precision of 8 pads with leading zeros, giving 00020000; the buffer has room for the
        // 8 digits and the final null.
        std::snprintf(addr, sizeof addr, "%8.8x", 0x20000 + 16 * i);
        want += addr + rep(" 00", 8) + " -" + rep(" 00", 8) + "  " + rep(".", 16) + "\n";
    }
    EXPECT_EQ(mon.type_line("d 20000 20100\r"), want);
    mon.quit();
}

TEST(MemE2eLong, PagerQuitLeavesTheLastLineShown) {
    kt::monitor_session mon;
    ASSERT_TRUE(mon.start()) << mon.p.error();
    mon.type_line("f 20000 l 200 0\r");
    mon.type_line("eb 20140 41\r");
    // Typed through mon.p instead of type_line, because the command stops at the pager and no
    // monitor prompt follows until a key answers it.
    mon.p.type("db 20000 l 200\r");
    auto shown = mon.p.read_until(PAGER.substr(0, 10));
    ASSERT_TRUE(shown) << mon.p.text();
    EXPECT_EQ(std::count(shown->begin(), shown->end(), '\n'), 22);  // the echo and 21 lines
    EXPECT_NE(shown->find("00020140 41 00"), std::string::npos);
    // The reply is only the rest of the pager text and its erasure: q is not echoed and no further
    // line is displayed.
    EXPECT_EQ(mon.type_line("q"), PAGER.substr(10));
    // The next display begins again with the line shown last.
    std::string next = mon.type_line("d\r");
    EXPECT_EQ(next.substr(0, 16), "d\n00020140 41 00");
    mon.quit();
}

// --- enter -----------------------------------------------------------------

const std::string ZERO_ROW_TAIL = " -" + rep(" 00", 8) + "  ";

// Values are stored low byte first and cut to the width: "el 20008 12345678" leaves 78 56 34 12,
// and "eb 2000c 1ff" leaves ff. INC 4 puts 1 2 3 at 20000, 20004 and 20008; INC 0 writes them all
// to one place, so the last stays. In the word case, 12345 keeps 1234, and 97, backspace, 8 gives
// 0098. That key string is split after "\x7f" because the hexadecimal escape would otherwise take
// in the 8.
INSTANTIATE_TEST_SUITE_P(
    Enter, MemE2e,
    ::testing::Values(
        Case{"ValueListsOfEachWidth",
             {{"f 20000 l 10 0\r", ""},
              {"eb 20000 1 2 3\r", ""},
              {"ew 20004 1 2\r", ""},
              {"el 20008 12345678\r", ""},
              {"eb 2000c 1ff\r", ""},
              {"db 20000 l 10\r", "00020000 01 02 03 00 01 00 02 00 - 78 56 34 12 ff 00 00 00  ........xV4.....\n"}}},
        Case{"Increments",
             {{"f 20000 l 10 0\r", ""},
              {"eb 20000 INC 4 1 2 3\r", ""},
              {"ew 2000e INC 0 1 2 3\r", ""},
              {"db 20000 l 10\r", "00020000 01 00 00 00 02 00 00 00 - 03 00 00 00 00 00 03 00  ................\n"}}},
        // (A word of hexadecimal digits such as db would be one more value.)
        Case{"WordThatEndsTheListIsTheNextCommand",
             {{"f 20000 l 4 0\r", ""},
              {"eb 20000 5 6 s 20000 l 4 6\r", "00020001\n"}}},
        Case{"ParameterErrors",
             {{"e\r", "Parameter error in do_enter: \n"},
              {"eb 20000 zz\r", "Parameter error in do_enter: zz\n"},
              {"eb 20000 INC\r", "Parameter error in do_enter: INC\n"},
              {"eb 20000 INC zz 1\r", "Parameter error in do_enter: INC zz 1\n??? zz 1\n0x00000001\n"}}},
        // The exchange of the help text: typed digits, a blank to skip, Enter.
        Case{"InteractiveBytes",
             {{"eb 20000 12 34 56\r", ""},
              {"eb 20000\rab  \r", "00020000 12:ab  34:    56:  \n"},
              {"db 20000 l 3\r", "00020000 ab 34 56" + blanks(15) + " -" + blanks(24) + "  .4V" + blanks(13) + "\n"}}},
        Case{"InteractiveWordsAfterDwWrapAndEdit",
             {{"f 20000 l 10 0\r", ""},
              {"dw 20000 l 2\r", "00020000 0000" + blanks(15) + " -" + blanks(20) + "  .." + blanks(14) + "\n"},
              // Five digits keep four; backspace drops the last; a line has
              // four words; g ends the mode and writes what was typed.
              {"e 20000\r12345 97\x7f" "8 1 2 3 4g",
               "00020000 0000:1234  0000:97\b \b8    0000:1     0000:2     \n"
               "00020008 0000:3     0000:4   \n"},
              {"dw 20000 l 10\r", "00020000 1234 0098 0001 0002 - 0003 0004 0000 0000  4" + rep(".", 15) + "\n"}}},
        // A line holds four words whatever the increment.
        Case{"InteractiveIncrementZeroStaysPut",
             {{"ew 20000 0\r", ""},
              {"ew 20000 INC 0\r1 2 3 4 \r",
               "00020000 0000:1     0001:2     0002:3     0003:4     \n00020000 0004:    \n"},
              {"dw 20000 l 4\r", "00020000 0004 0000" + blanks(10) + " -" + blanks(20) + "  ...." + blanks(12) + "\n"}}}),
    name_of);

// --- fill, move, compare ---------------------------------------------------

const std::string FILL_TOO_LARGE = "fill(): unable to complete fill (count too large?)\n";
const std::string MOVE_PROBLEM = "do_move(): problem moving data (count too large?)";

// Fill repeats its list, and takes no more values than the range has bytes: after "l 2 1 2" the 3
// is left over and evaluated as an expression. Moves round the count up to whole units, so 5 bytes
// become 6 with mw and 8 with ml. Copying runs upwards, which is why moving 0f bytes from 20000 to
// 20001 spreads the first byte over the line. A difference is listed as address and byte, a tab,
// then byte and address. The count 10001 is one above the 64K that the next test moves.
INSTANTIATE_TEST_SUITE_P(
    Block, MemE2e,
    ::testing::Values(
        Case{"FillForms",
             {{"f 20000 l 20 ee\r", ""},
              {"f 20000 l 10 aa\r", ""},
              {"db 20000 l 10\r", "00020000" + rep(" aa", 8) + " -" + rep(" aa", 8) + "  " + rep(".", 16) + "\n"},
              {"f 20000 l 10 1 2 3\r", ""},
              {"db 20000 l 10\r", "00020000 01 02 03 01 02 03 01 02 - 03 01 02 03 01 02 03 01  ................\n"},
              {"f 20000 20010 0\r", ""},
              {"db 20000 l 11\r", "00020000" + rep(" 00", 8) + ZERO_ROW_TAIL + rep(".", 16) + "\n" +
                                      "00020010 ee" + blanks(21) + " -" + blanks(24) + "  ." + blanks(15) + "\n"},
              {"f 20000 l 10\r", ""},
              {"f 20000 l 2 1 2 3\r", "0x00000003\n"},
              {"f 20000 l 3 4 5 6\r", ""},
              {"f 20000 l 0 5\r", "0x00000005\n"},
              {"db 20000 l 4\r", "00020000 04 05 06 00" + blanks(12) + " -" + blanks(24) + "  ...." + blanks(12) + "\n"}}},
        Case{"FillErrors",
             {{"f 20000\r", "Parameter error in fill: \n"},
              {"f\r", "Parameter error in fill: \n"},
              {"f 20000 l 20000 5\r", FILL_TOO_LARGE},
              {"db 20000 l 2\r", "00020000 05 00" + blanks(18) + " -" + blanks(24) + "  .." + blanks(14) + "\n"}}},
        Case{"MoveWidths",
             {{std::string(RAMP) + "\r", ""},
              {"f 21000 l 10 0\r", ""},
              {"mw 20000 l 5 21000\r", ""},
              {"db 21000 l 10\r", "00021000 00 01 02 03 04 05 00 00 - 00 00 00 00 00 00 00 00  ................\n"},
              {"ml 20000 l 5 21000\r", ""},
              {"db 21000 l 10\r", "00021000 00 01 02 03 04 05 06 07 - 00 00 00 00 00 00 00 00  ................\n"},
              {"md 20000 l 10 21000\r", ""},
              {"mb 20000 l 10 21000\r", ""},
              {"m 20000 l 10 21000\r", ""},
              {"c 20000 l 10 21000\r", ""}}},
        Case{"MoveOntoItselfSpreadsTheFirstByte",
             {{std::string(RAMP) + "\r", ""},
              {"eb 20000 77\r", ""},
              {"m 20000 l f 20001\r", ""},
              {"db 20000 l 10\r", "00020000" + rep(" 77", 8) + " -" + rep(" 77", 8) + "  " + rep("w", 16) + "\n"}}},
        Case{"MoveErrors",
             {{"m 20000 l 10001 30000\r", MOVE_PROBLEM},  // no line end: the prompt follows
              {"m 20000 l 10\r", "Parameter error in move: \n"},
              {"mw 20000\r", "Parameter error in move: \n"},
              {"ml\r", "Parameter error in move: \n"}}},
        Case{"CompareListsDifferences",
             {{"f 20000 l 10 41\r", ""},
              {"f 21000 l 10 41\r", ""},
              {"c 20000 l 10 21000\r", ""},
              {"eb 21003 42\r", ""},
              {"eb 2000f 0\r", ""},
              {"c 20000 l 10 21000\r", "00020003 41\t42 00021003\n0002000f 00\t41 0002100f\n"},
              {"c 20000 l 10\r", "Parameter error in compare: \n"},
              {"c\r", "Parameter error in compare: \n"}}}),
    name_of);

// Covers the largest count the move accepts, from one end of the block to the other and just past
// it.
TEST(MemE2eLong, A64KMoveCopiesEverything) {
    kt::monitor_session mon;
    ASSERT_TRUE(mon.start()) << mon.p.error();
    // A pattern of five values does not divide evenly into any power of two, so a chunk copied
    // from the wrong multiple of 16 or 256 would show up in the compare.
    mon.type_line("f 40000 l 10000 1 2 3 4 5\r");
    mon.type_line("f 50000 l 10000 0\r");
    // Clears the bytes right behind the destination, so that a move running too far would be
    // visible in the last display.
    mon.type_line("f 60000 l 10 0\r");
    EXPECT_EQ(mon.type_line("m 40000 l 10000 50000\r"), "m 40000 l 10000 50000\n");
    // Compare prints nothing for equal ranges, so the bare echo means that all 64K bytes match.
    EXPECT_EQ(mon.type_line("c 40000 l 10000 50000\r"), "c 40000 l 10000 50000\n");
    // Looks across the end of the destination. Byte 65534 of the pattern is 5, as 65534 mod 5 = 4,
    // and byte 65535 starts the list again with 1; the two zeros behind them were not touched.
    EXPECT_EQ(mon.type_line("db 5fffe l 4\r"),
              "db 5fffe l 4\n0005fffe 05 01 00 00" + blanks(12) + " -" + blanks(24) + "  ...." + blanks(12) + "\n");
    mon.quit();
}

// All 0x40 bytes differ, giving 64 lines to list. Compare pauses after 20 of them, one fewer than
// a memory display.
TEST(MemE2eLong, CompareStopsAtThePager) {
    kt::monitor_session mon;
    ASSERT_TRUE(mon.start()) << mon.p.error();
    mon.type_line("f 20000 l 40 1\r");
    mon.type_line("f 21000 l 40 2\r");
    mon.p.type("c 20000 l 40 21000\r");
    auto shown = mon.p.read_until(PAGER.substr(0, 10));
    ASSERT_TRUE(shown) << mon.p.text();
    EXPECT_EQ(std::count(shown->begin(), shown->end(), '\n'), 21);  // the echo and 20 lines
    // Nothing but the prompt's remainder may follow, so q drops the other 44 differences.
    EXPECT_EQ(mon.type_line("q"), PAGER.substr(10));
    mon.quit();
}

// --- search ----------------------------------------------------------------

INSTANTIATE_TEST_SUITE_P(
    Search, MemE2e,
    ::testing::Values(
        Case{"TextAndValues",
             {{"f 20000 l 100 0\r", ""},
              {"eb 20010 41 42 43 41 42 43\r", ""},
              {"eb 200fd 41 42 43\r", ""},
              {"s 20000 l 100 \"ABC\"\r", "00020010\n00020013\n000200fd\n"},
              {"s 20000 l 100 41 42 43\r", "00020010\n00020013\n000200fd\n"},
              {"s 20000 l 100 \"ABC\r", "00020010\n00020013\n000200fd\n"},
              {"s 20000 l ff \"ABC\"\r", "00020010\n00020013\n"},
              {"s 20000 l 100 143\r", "00020012\n00020015\n000200ff\n"},
              {"s 20000 l 100 \"CA\" db 20010 l 1\r",
               "00020012\n00020010 41" + blanks(21) + " -" + blanks(24) + "  A" + blanks(15) + "\n"}}},
        Case{"OverlappingMatches",
             {{"f 20000 l 10 0\r", ""},
              {"eb 20004 41 41 41\r", ""},
              {"s 20000 l 10 41 41\r", "00020004\n00020005\n"}}},
        Case{"ListAgainstRangeLength",
             {{"eb 20100 1 2 3\r", ""},
              {"s 20100 l 2 1 2 3\r", ""},
              {"s 20100 l 3 1 2 3\r", "00020100\n"}}},
        Case{"Errors",
             {{"s 20000 l 100\r", "Parameter error in search: \n"},
              {"s 20000 l 100 \"\"\r", "Parameter error in search: \n"},
              {"s 20000 l 100 \"\" 5\r", "Parameter error in search: 5\n"},
              {"s 20000\r", "Parameter error in search: \n"},
              {"s 20000 l 100 zz\r", "Parameter error in search: zz\n"}}}),
    name_of);

// Each of the 0x40 bytes matches, one address per line.
TEST(MemE2eLong, ManyMatchesStopAtThePager) {
    kt::monitor_session mon;
    ASSERT_TRUE(mon.start()) << mon.p.error();
    mon.type_line("f 20000 l 40 7\r");
    mon.p.type("s 20000 l 40 7\r");
    auto shown = mon.p.read_until(PAGER.substr(0, 10));
    ASSERT_TRUE(shown) << mon.p.text();
    EXPECT_EQ(std::count(shown->begin(), shown->end(), '\n'), 21);  // the echo and 20 addresses
    // The twentieth address is 20000 + 19 = 20013, the last one before the pause.
    EXPECT_NE(shown->find("00020013\n"), std::string::npos);
    EXPECT_EQ(mon.type_line("q"), PAGER.substr(10));
    mon.quit();
}

TEST(MemE2eLong, OverlongTextIsConsumedWhole) {
    // Only the first 128 characters are searched for, but none of the text
    // is left on the line to run as commands.
    kt::monitor_session mon;
    ASSERT_TRUE(mon.start()) << mon.p.error();
    // The tail behind the 128 letters is itself a valid fill command. Were it run, it would change
    // the byte at 20000 to 99, which the display at the end would reveal.
    std::string text = rep("A", 128) + " f 20000 l 1 99";
    mon.type_line("f 20000 l 100 41\r");
    // The range of 0x80 bytes is exactly as long as the 128 characters searched for, so they fit
    // at one position only and a single address is expected.
    std::string cmd = "s 20000 l 80 \"" + text + "\"";
    EXPECT_EQ(mon.type_line(cmd + "\r"), cmd + "\n00020000\n");
    // Still 41, so the fill hidden in the text did not run.
    EXPECT_EQ(mon.type_line("db 20000 l 1\r"),
              "db 20000 l 1\n00020000 41" + blanks(21) + " -" + blanks(24) + "  A" + blanks(15) + "\n");
    mon.quit();
}

// --- the * operator of expressions -----------------------------------------

INSTANTIATE_TEST_SUITE_P(
    Expression, MemE2e,
    ::testing::Values(Case{"StarReadsALongWordOfMemory",
                           {{"el 20000 12345678\r", ""},
                            {"*20000\r", "0x12345678\n"},
                            {"*20001\r", "0x00123456\n"},
                            {"*20000+1\r", "0x12345679\n"}}}),
    name_of);

// --- ports -----------------------------------------------------------------

// A port display line: the port, the values, the column.  Ports that no
// device claims read as all ones on the default machine.
std::string io_line(const std::string& port, const std::string& values, const std::string& column) {
    // The port has four digits, unlike the eight of a memory address. Callers pass the values with
    // their leading blanks, the dash and the padding, and a column already padded to 16; only the
    // two blanks between them are added here.
    return port + values + "  " + column + "\n";
}

// As with memory, an end equal to the start gives a line without values. Three bytes read as words
// take two words, but the column shows three characters. A plain i reads one unit behind the last
// one: after "iw 3f8 l 2" that is 3fa. The empty "id cf8 cf8" moves nothing on, so il then reads
// cf8 itself. In the error cases ol and od both report out_double, and in "ol zz 1" the 1 is still
// evaluated after the message.
INSTANTIATE_TEST_SUITE_P(
    Ports, MemE2e,
    ::testing::Values(
        Case{"DisplayWidthsAndLayout",
             {{"ol cf8 80000000\r", ""},
              {"il cf8\r", io_line("0cf8", " 80000000" + blanks(9) + " -" + blanks(18), "...." + blanks(12))},
              {"ib 3f8 l 4\r", io_line("03f8", rep(" ff", 4) + blanks(12) + " -" + blanks(24), "...." + blanks(12))},
              {"iw 3f8 l 3\r", io_line("03f8", " ffff ffff" + blanks(10) + " -" + blanks(20), "..." + blanks(13))},
              {"ib 3f8 3f8\r", io_line("03f8", blanks(24) + " -" + blanks(24), blanks(16))}}},
        Case{"PlainInputContinuesWithTheLastWidth",
             {{"ib 3f8\r", io_line("03f8", " ff" + blanks(21) + " -" + blanks(24), "." + blanks(15))},
              {"i\r", io_line("03f9", " ff" + blanks(21) + " -" + blanks(24), "." + blanks(15))},
              {"iw 3f8 l 2\r", io_line("03f8", " ffff" + blanks(15) + " -" + blanks(20), ".." + blanks(14))},
              {"i\r", io_line("03fa", " ffff" + blanks(15) + " -" + blanks(20), ".." + blanks(14))},
              {"ol cf8 80000000\r", ""},
              {"id cf8 cf8\r", io_line("0cf8", blanks(18) + " -" + blanks(18), blanks(16))},
              {"il\r", io_line("0cf8", " 80000000" + blanks(9) + " -" + blanks(18), "...." + blanks(12))}}},
        Case{"OutputErrors",
             {{"ob 80\r", "Parameter error in out_byte: \n"},
              {"ow\r", "Parameter error in out_word: \n"},
              {"ol zz 1\r", "Parameter error in out_double: zz 1\n0x00000001\n"},
              {"od 80 zz\r", "Parameter error in out_double: zz\n"}}}),
    name_of);

// Checks the starting state, bytes from port 0, so it needs a session in which no other input
// command has run. The values read are not compared, only port numbers and line lengths.
TEST(MemE2eLong, PlainInputRightAfterStartUp) {
    kt::monitor_session mon;
    ASSERT_TRUE(mon.start()) << mon.p.error();
    std::string first = mon.type_line("i\r");
    // The sum is the echo "i\n", a line of 4 + 24 + 2 + 24 + 2 + 16 = 72 characters and its
    // newline.
    EXPECT_EQ(first.size(), 2 + 72 + 1u) << first;  // one byte line
    EXPECT_EQ(first.substr(0, 7), "i\n0000 ");
    EXPECT_EQ(mon.type_line("i\r").substr(0, 7), "i\n0001 ");
    // After il cf8 the plain i reads a double word at 0xcfc.
    mon.type_line("il cf8\r");
    std::string next = mon.type_line("i\r");
    EXPECT_EQ(next.substr(0, 7), "i\n0cfc ");
    // A double-word line has 4 + 18 + 2 + 18 + 2 + 16 = 60 characters, so its length alone tells
    // the width apart from bytes.
    EXPECT_EQ(next.size(), 2 + 60 + 1u) << next;  // one double-word line
    mon.quit();
}

TEST(MemE2eLong, PortDisplayPagesAndRepeatsTheLastLineShown) {
    kt::monitor_session mon;
    ASSERT_TRUE(mon.start()) << mon.p.error();
    // The length 11 is hexadecimal: 17 ports need a second line, at f010, for the last one.
    std::string two = mon.type_line("ib f000 l 11\r");
    EXPECT_EQ(std::count(two.begin(), two.end(), '\n'), 3);
    EXPECT_NE(two.find("\nf010 "), std::string::npos);
    // An end below the start: line after line until the pager is answered q.
    mon.p.type("ib f000 e000\r");
    auto shown = mon.p.read_until(PAGER.substr(0, 10));
    ASSERT_TRUE(shown) << mon.p.text();
    // The echo and 21 lines, f000 to f140, the same page length as a memory display.
    EXPECT_EQ(std::count(shown->begin(), shown->end(), '\n'), 22);
    EXPECT_EQ(mon.type_line("q"), PAGER.substr(10));
    // The line shown last began at f000 + 20 * 16 = f140. After q the plain i returns to it
    // instead of going on at f150.
    EXPECT_EQ(mon.type_line("i\r").substr(0, 7), "i\nf140 ");
    mon.quit();
}

}  // namespace
