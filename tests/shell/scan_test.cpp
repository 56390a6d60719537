// Character classes, numbers, ranges, the parameter-error report and name
// matching.
#include <cstring>
#include <initializer_list>

#include "shell/cmd_table.h"
#include "shell/mon.h"
#include "shell/scan.h"
#include "shell_fixture.h"

namespace {

TEST(CharClasses, SplitWordsOnlyAtDelimiters) {
    for (int c : {' ', '\t'}) EXPECT_TRUE(iswhite(c)) << c;
    // Every terminator must count as a delimiter too, so a word ends at the NUL, a line end, a
    // semicolon or a bracket as it does at a blank.
    for (int c : std::initializer_list<int>{0, '\n', '\r', ';', '[', ']'}) EXPECT_TRUE(isterm(c) && isdelim(c)) << c;
    // Looping over a std::string leaves out the closing NUL, which a bare literal would add.
    for (char c : std::string("%&()*+-/:<=>^|~ \t")) EXPECT_TRUE(isdelim(c)) << c;
    // Word characters, including bytes above 0x7F passed as negative chars.
    for (int c : std::initializer_list<int>{'!', '"', '\'', '#', '$', ',', '.', '?', '@', '\\', '_', '{', '}', 'a', '0',
                  static_cast<int>(static_cast<char>(0xE9))}) {
        EXPECT_FALSE(isdelim(c)) << c;
        EXPECT_FALSE(iswhite(c)) << c;
    }
}

TEST(CharClasses, AscToHex) {
    EXPECT_EQ(asc_to_hex('0'), 0);
    EXPECT_EQ(asc_to_hex('9'), 9);
    EXPECT_EQ(asc_to_hex('a'), 10);
    EXPECT_EQ(asc_to_hex('F'), 15);
    // These include the direct neighbours of the digit ranges: '/' and ':' around 0-9, '@' and 'G'
    // around A-F, '`' and 'g' around a-f.
    for (int c : std::initializer_list<int>{'g', 'G', 'h', ' ', '/', ':', '@', '`', 0, 0xFF}) EXPECT_EQ(asc_to_hex(c), -1) << c;
}

// The comma is a word character, so skip_to_delim passes it and stops at '+' (offset 6), while
// skip_to_white goes on to the blank at offset 8. Without a stop character both end on the NUL.
TEST(SkipFunctions, StopWhereTheyShould) {
    char text[] = "  ab,c+d e";
    EXPECT_EQ(skip_white(text), text + 2);
    EXPECT_EQ(skip_to_white(text + 2), text + 8);
    EXPECT_EQ(skip_to_delim(text + 2), text + 6);
    char empty[] = "abc";
    EXPECT_EQ(skip_to_white(empty), empty + 3);
    EXPECT_EQ(skip_to_delim(empty), empty + 3);
}

// When ok is false, value and consumed are not compared: the test then expects the caller's
// variable and cmd_ptr to be unchanged.
struct num_case {
    const char* text;
    int base;
    bool ok;
    uint32_t value;
    int consumed;  // where cmd_ptr ends, from the start of the text
    const char* output;
};

class GetnumTest : public ShellTest, public testing::WithParamInterface<num_case> {};

TEST_P(GetnumTest, ReadsLiteral) {
    const num_case& c = GetParam();
    // The reader works through a writable char pointer, hence the copy; a case's text may have at
    // most 63 characters.
    char buf[64];
    std::strcpy(buf, c.text);
    cmd_start_ptr = cmd_ptr = buf;
    default_base = static_cast<build_uint>(c.base);
    // The check of new variables' names agrees with the reader, silently.
    uint16_t as_number = 9;
    EXPECT_EQ(capture([&] { as_number = reads_as_number(skip_white(buf)); }), "");
    EXPECT_EQ(as_number, c.ok ? 1 : 0);
    // The preset shows whether a refused literal leaves the caller's variable alone.
    uint32_t value = 0xDEADBEEF;
    uint16_t ok = 0;
    std::string out = capture([&] { ok = getnum(&value); });
    EXPECT_EQ(ok, c.ok ? 1 : 0);
    EXPECT_EQ(value, c.ok ? c.value : 0xDEADBEEF) << std::hex << value;
    // Leading blanks count as consumed on success ("  7;x" gives 3), but a refusal also gives them
    // back.
    EXPECT_EQ(cmd_ptr - buf, c.ok ? c.consumed : 0);
    EXPECT_EQ(out, c.output);
}

// A suffix t, o or h overrides the default base. An illegal digit is reported with the rest of the
// line and counts as 0, and reading goes on: "1a" in base 10 gives 1*10+0 = 10, "19o" gives 1*8+0
// = 8. Overflow keeps the low 32 bits, so 123456789 loses its leading 1.
INSTANTIATE_TEST_SUITE_P(
    Literals, GetnumTest,
    testing::Values(
        num_case{"10", 16, true, 16, 2, ""}, num_case{"10t", 16, true, 10, 3, ""},
        num_case{"17o", 16, true, 15, 3, ""}, num_case{"1fH", 16, true, 31, 3, ""},
        num_case{"ff", 16, true, 255, 2, ""}, num_case{"  7;x", 16, true, 7, 3, ""},
        num_case{"123456789", 16, true, 0x23456789, 9, ""},
        num_case{"ff", 10, true, 0, 2,
                 "Illegal digit for base 10: ff\nIllegal digit for base 10: f\n"},
        num_case{"1a", 10, true, 10, 2, "Illegal digit for base 10: a\n"},
        num_case{"19o", 16, true, 8, 3, "Illegal digit for base 8: 9o\n"},
        // Hex digits with a suffix are a number, never a name.
        num_case{"bat+1", 16, true, 0, 3,
                 "Illegal digit for base 10: bat+1\nIllegal digit for base 10: at+1\n"},
        num_case{"10", 0, true, 0, 2,
                 "Illegal digit for base 0: 10\nIllegal digit for base 0: 0\n"},
        num_case{"bar", 16, false, 0, 0, ""}, num_case{"100,200", 16, false, 0, 0, ""},
        num_case{"12x", 16, false, 0, 0, ""}, num_case{"10tx", 16, false, 0, 0, ""},
        num_case{"", 16, false, 0, 0, ""}, num_case{"   ", 16, false, 0, 0, ""},
        num_case{"x1", 16, false, 0, 0, ""}));

// The result is the number of values read: 0 for none, 1 for a start alone, 2 for start and count.
struct range_case {
    const char* text;
    uint16_t result;
    uint32_t start;
    uint32_t count;  // 0x5A5A5A5A: left untouched
    const char* rest;
};

class GetrangeTest : public ShellTest, public testing::WithParamInterface<range_case> {};

TEST_P(GetrangeTest, ReadsStartAndCount) {
    const range_case& c = GetParam();
    char buf[64];
    std::strcpy(buf, c.text);
    cmd_start_ptr = cmd_ptr = buf;
    uint32_t start = 0x5A5A5A5A, count = 0x5A5A5A5A;
    uint16_t r = 0;
    std::string out = capture([&] { r = getrange(&start, &count); });
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(start, c.start) << std::hex << start;
    EXPECT_EQ(count, c.count) << std::hex << count;
    EXPECT_STREQ(cmd_ptr, c.rest);
    EXPECT_EQ(out, "");
}

// A second number is an end address, and count is end minus start: 4020-4000 = 20 hex, while the
// reversed pair wraps to ffffffe0. Only a lowercase l standing as its own word introduces a
// length. With "L 20" or "l20" the text stays unread from the blank on, yet a lone trailing l is
// consumed.
INSTANTIATE_TEST_SUITE_P(
    Ranges, GetrangeTest,
    testing::Values(range_case{"4000 4020", 2, 0x4000, 0x20, ""},
                    range_case{"4000 l 20", 2, 0x4000, 0x20, ""},
                    range_case{"4000 L 20", 1, 0x4000, 0x5A5A5A5A, " L 20"},
                    range_case{"4000 l20", 1, 0x4000, 0x5A5A5A5A, " l20"},
                    range_case{"4020 4000", 2, 0x4020, 0xffffffe0, ""},
                    range_case{"4000 l", 1, 0x4000, 0x5A5A5A5A, ""},
                    range_case{"4000;d", 1, 0x4000, 0x5A5A5A5A, ";d"},
                    range_case{"", 0, 0x5A5A5A5A, 0x5A5A5A5A, ""},
                    range_case{"   ", 0, 0x5A5A5A5A, 0x5A5A5A5A, "   "}));

// The report drops leading blanks and shows the rest of the line, but cmd_ptr moves only to the
// next delimiter, here the '+' behind "zz,1".
TEST_F(ShellTest, ParmerrReportsAndStepsOverTheBadWord) {
    char buf[] = " zz,1+2 next";
    cmd_start_ptr = cmd_ptr = buf;
    EXPECT_EQ(capture([] { parmerr("fill"); }), "Parameter error in fill: zz,1+2 next\n");
    EXPECT_STREQ(cmd_ptr, "+2 next");
    char end[] = "";
    cmd_ptr = end;
    EXPECT_EQ(capture([] { parmerr("monWait"); }), "Parameter error in monWait: \n");
    // On empty text the pointer must stay on the NUL rather than step past it.
    EXPECT_EQ(cmd_ptr, end);
}

// The sample is command-line text, templ a command name, and count the matched length, with 0 for
// no match.
struct compare_case {
    const char* sample;
    const char* templ;
    uint16_t count;
};

// A name matches only if a delimiter follows it in the sample: "help*" gives 4, "db100" gives 0.
// An empty template never matches, even in front of a blank.
TEST(CmdCompare, MatchesWholeNamesOnly) {
    const compare_case cases[] = {
        {"db 100", "db", 2}, {"db", "db", 2},     {"db100", "db", 0}, {"DB", "db", 0},
        {"d;d", "d", 1},     {"help*", "help", 4}, {"dd", "d", 0},     {"d", "dd", 0},
        {"x=5", "x", 1},     {"l\t3", "l", 1},     {"", "", 0},        {" d", "", 0},
        {"d", "", 0},        {"?", "?", 1},
    };
    for (const compare_case& c : cases)
        EXPECT_EQ(cmd_compare(c.sample, c.templ), c.count) << c.sample << " / " << c.templ;
}

// After a match cmd_ptr stands directly behind the name, with the blank before the arguments still
// unread.
TEST_F(ShellTest, CmdLookupAdvancesOnlyOnAMatch) {
    char buf[] = "help save";
    cmd_ptr = buf;
    const cmd_struct* row = cmd_lookup(cmd_table);
    ASSERT_NE(row, nullptr);
    EXPECT_STREQ(row->cmd_str, "help");
    EXPECT_EQ(cmd_ptr, buf + 4);

    char alias[] = "?";
    cmd_ptr = alias;
    row = cmd_lookup(cmd_table);
    ASSERT_NE(row, nullptr);
    // An alias row has the mark in place of its help text but calls the same function as the full
    // name.
    EXPECT_EQ(row->help_msg, ALIAS_MARK);
    EXPECT_EQ(row->cmd.func, help);

    char none[] = "nosuchcommand 1";
    cmd_ptr = none;
    EXPECT_EQ(cmd_lookup(cmd_table), nullptr);
    EXPECT_EQ(cmd_ptr, none);
}

// A new sub-table changes the order list, the loop bound and the index of the end row together.
TEST(CmdTable, LinksTheSubTablesInOrder) {
    const cmd_struct* order[] = {var_cmds,    expr_cmds, mac_cmds, cmd_cmds,
                                 portio_cmds, mem_cmds,  pci_cmds};
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(cmd_table[i].cmd_str, SUBTABLE_MARK);
        EXPECT_EQ(cmd_table[i].cmd.tbl, order[i]);
    }
    // A null name marks the end of the table.
    EXPECT_EQ(cmd_table[7].cmd_str, nullptr);
}

}  // namespace
