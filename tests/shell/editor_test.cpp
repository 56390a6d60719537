// The editing keys: the text they leave and exactly what they write.
#include <cstdio>
#include <string>

#include "shell/cmdlin.h"
#include "shell/mon.h"
#include "shell/scan.h"
#include "tests/shell/scripted_keys.h"

namespace {

using namespace std::string_literals;

struct edit_case {
    std::string keys;
    const char* text;  // the line getcmd returns
    const char* echo;  // everything written, the final newline included
};

const edit_case edit_cases[] = {
    {"abc\r", "abc", "abc\n"},
    // Overwrite is the default; Insert switches, a second Insert switches back.
    {"abc{L}{L}X\r", "aXc", "abc\b\bX\n"},
    {"abc{INS}{L}{L}X\r", "aXbc", "abc\b\bXbc\b\b\n"},
    {"abc{INS}{INS}{L}X\r", "abX", "abc\bX\n"},
    // Backspace: at the end, inside (deletes the character it moves onto), at 0.
    {"abc{BS}\r", "ab", "abc\b \b\n"},
    {"abc{L}{BS}\r", "ac", "abc\b\bc \b\b\n"},
    {"{BS}x\r", "x", "x\n"},
    // Delete: under the cursor, at the end (as Backspace), on an empty line.
    {"abc{L}{DEL}\r", "ab", "abc\b \b\n"},
    {"abcd{HOME}{R}{DEL}\r", "acd", "abcd\b\b\b\ba" "cd \b\b\b\n"},
    {"abc{DEL}\r", "ab", "abc\b \b\n"},
    {"{DEL}x\r", "x", "x\n"},
    // Home, End, Left at 0, Right at the end.
    {"abc{HOME}X{END}Y\r", "XbcY", "abc\b\b\bXbcY\n"},
    {"{L}ab{R}c\r", "abc", "abc\n"},
    {"abc{HOME}{R}Z\r", "aZc", "abc\b\b\baZ\n"},
    // Escape clears the line up to the cursor.
    {"abc{ESC}\r", "", "abc\b \b\b \b\b \b\n"},
    // An extended key that is not an editing key is dropped.
    {"a\0;b\r"s, "ab", "ab\n"},
    // The cursor block's 0xE0 prefix works like 0 from the keyboard.
    {"abc\xe0K\xe0KX\r", "aXc", "abc\b\bX\n"},
    // Enter as 10 works like 13.
    {"ab\n", "ab", "ab\n"},
};

class Editing : public EditorTest {};

TEST_F(Editing, KeysGiveTheirTextAndExactEcho) {
    for (const auto& c : edit_cases) {
        SetUp();
        EXPECT_EQ(type_line(c.keys), c.echo) << "keys: " << c.keys;
        EXPECT_STREQ(cmdlin, c.text) << "keys: " << c.keys;
    }
}

TEST_F(Editing, EscapeInsideTheTextLeavesTheRestCutOffUntilTypingReachesIt) {
    EXPECT_EQ(type_line("abcdef{L}{L}{L}{ESC}\r"), "abcdef\b\b\b\b \b\b \b\b \b\n");
    EXPECT_STREQ(cmdlin, "");
    EXPECT_EQ(std::string(cmdlin + 3, 3), "def");  // still in the buffer

    type_line("abcdef{L}{L}{L}{ESC}xyz\r");
    EXPECT_STREQ(cmdlin, "xyzdef");
    // An insert whose moving NUL lands on the cut-off text blanks that column.
    EXPECT_EQ(type_line("abc{L}{ESC}{INS}x{HOME}y\r"), "abc\b\b \b\b \bx\byx \b\b\n");
    EXPECT_STREQ(cmdlin, "yx");
    // Inserting inside the rejoined text shifts only up to its end.
    type_line("abcdef{L}{L}{L}{ESC}x{INS}yz{R}{R}{R}!\r");
    EXPECT_STREQ(cmdlin, "xyzdef!");
}

TEST_F(Editing, TheLineKeeps255Characters) {
    std::string many(300, 'x');
    type_line(many + "\r");
    EXPECT_EQ(std::string(cmdlin), std::string(255, 'x'));
    EXPECT_EQ(cmdlin[255], '\0');

    // Insert refuses once the text has 255 characters; 254 still take one.
    type_line(std::string(255, 'a') + "{HOME}{INS}b\r");
    EXPECT_EQ(std::string(cmdlin), std::string(255, 'a'));
    type_line(std::string(254, 'a') + "{HOME}{INS}b\r");
    EXPECT_EQ(std::string(cmdlin), "b" + std::string(254, 'a'));
    // Overwrite at the last column still replaces.
    type_line(std::string(255, 'a') + "{L}z\r");
    EXPECT_EQ(std::string(cmdlin), std::string(254, 'a') + "z");
}

TEST_F(Editing, EndOfInput) {
    // Text read so far is the line, without a newline and without saving it.
    EXPECT_EQ(type_line("abc"), "abc");
    EXPECT_STREQ(cmdlin, "abc");
    EXPECT_EQ(quit_flag, 0);
    EXPECT_EQ(curr_line, 0);
    // The text ends at the cursor.
    type_line("abc{L}");
    EXPECT_STREQ(cmdlin, "ab");
    // At column 0 the source is exhausted.
    type_line("");
    EXPECT_STREQ(cmdlin, "");
    EXPECT_EQ(quit_flag, 1);
    // Right after a prefix.
    quit_flag = 0;
    type_line(std::string("ab\0", 3));
    EXPECT_STREQ(cmdlin, "ab");
    EXPECT_EQ(quit_flag, 0);
}

TEST_F(Editing, CommandFileTakesOnly0And8And27AsEditingKeys) {
    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    in_fp = f;
    type_line("a\xe0Kb{L}c\x7fz\r");
    EXPECT_STREQ(cmdlin, "a\xe0Kc\x7fz");
    type_line("ab{BS}c\r");
    EXPECT_STREQ(cmdlin, "ac");
    type_line("ab{ESC}c\r");
    EXPECT_STREQ(cmdlin, "c");
    std::fclose(f);
}

TEST_F(Editing, ReadErrorEndsTheSource) {
    FILE* dir = std::fopen("/", "r");  // reading a directory fails
    ASSERT_NE(dir, nullptr);
    in_fp = dir;
    ASSERT_EQ(std::fgetc(dir), EOF);
    ASSERT_TRUE(std::ferror(dir));
    EXPECT_EQ(type_line("ab"), "abfile error on input device!\n");
    EXPECT_STREQ(cmdlin, "ab");
    EXPECT_EQ(quit_flag, 1);
    std::fclose(dir);
}

TEST_F(Editing, EachLineStartsInOverwriteMode) {
    type_line("{INS}x\r");
    type_line("abc{L}{L}X\r");
    EXPECT_STREQ(cmdlin, "aXc");
}

}  // namespace
