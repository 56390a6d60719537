// Help: the overview's column grid, one row's help, aliases and help*.
#include <sstream>
#include <vector>

#include "shell/mon.h"
#include "shell_fixture.h"

namespace {

// Restarts the search one character after each hit, so overlapping hits count too: "aa" is found
// twice in "aaa".
size_t count_of(const std::string& text, const std::string& needle) {
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

// getline drops the newline and adds no empty entry after a final one, so back() is the last
// printed line. Empty text gives an empty vector.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream s(text);
    for (std::string l; std::getline(s, l);) out.push_back(l);
    return out;
}

TEST_F(ShellTest, OverviewStartsWithTheShellTablesInColumns) {
    std::string out = run_line("help");
    std::vector<std::string> lines = lines_of(out);
    // Ends the test on short output, because the checks below index lines[3] and lines.size() - 2.
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0], "HELP is available for the following commands:");
    // A full row is a 4-column indent plus six cells of 12, 76 characters in all; the blanks that
    // pad the last cell count as output.
    EXPECT_EQ(lines[1],
              "    vars        expr        define      macs        r           echo        ");
    EXPECT_EQ(lines[2],
              "    wait        base        save        read        range       environment ");
    // Compares the indent and four cells only, 4 + 4 * 12 = 52 characters, and leaves the rest of
    // the row open.
    EXPECT_EQ(lines[3].substr(0, 52), "    help        h           ?           cmd_edit    ");
    EXPECT_EQ(lines[lines.size() - 2].find_first_not_of(' '), 4u);  // the last row of names
    EXPECT_EQ(lines.back(), "For more information, type HELP command.");
    // Every row of names keeps to the grid and to 80 columns.
    for (size_t i = 1; i + 1 < lines.size(); ++i) {
        EXPECT_LE(lines[i].size(), 76u) << lines[i];
        for (size_t col = 0; col < lines[i].size(); ++col)
            if (lines[i][col] != ' ' && (col == 0 || lines[i][col - 1] == ' ')) {
                // With the indent taken off, a name must start on a multiple of 12: column 16
                // gives 12 % 12 = 0, column 17 gives 1.
                EXPECT_EQ((col - 4) % 12, 0u) << "line " << i << " col " << col;
            }
    }
    EXPECT_EQ(run_line("h"), out);
    EXPECT_EQ(run_line("?;"), out);
}

// The 16-letter name is cut to 12 and fills its cell, so the first "xy" follows with no gap. Five
// "xy" complete the row of six and the sixth wraps. That last one has no padding behind it, as
// padding comes out only with the next name.
TEST_F(ShellTest, PrintColsCutsLongNamesAndWraps) {
    std::string out = capture([] {
        print_cols("\n", 12);  // a newline puts the grid back at column 0
        print_cols("abcdefghijklmnop", 12);
        for (int i = 0; i < 6; ++i) print_cols("xy", 12);
    });
    std::string expected =
              "\n    abcdefghijklxy          xy          xy          xy          xy          \n"
              "    xy";
    // Only the tail is compared, since what precedes the newline depends on the column earlier
    // output left. The size check keeps the subtraction in substr from wrapping below zero.
    ASSERT_GE(out.size(), expected.size());
    EXPECT_EQ(out.substr(out.size() - expected.size()), expected);
}

struct help_case {
    const char* line;
    const char* output;
};

class HelpOneTest : public ShellTest, public testing::WithParamInterface<help_case> {};

TEST_P(HelpOneTest, PrintsExactly) { EXPECT_EQ(run_line(GetParam().line), GetParam().output); }

// An alias prints the text of the command it stands for, so "help ?" shows that of help. Names are
// case-sensitive, hence no help for DB. help takes one word and the line runs on: after "foo" the
// word "bar" is interpreted by itself, and the 12 behind "help base" is printed as an expression
// without changing the base.
INSTANTIATE_TEST_SUITE_P(
    Rows, HelpOneTest,
    testing::Values(
        help_case{"help save",
                  "save [filename]\nSaves variables and macros into a file (default filename = "
                  "save.mon).\nThe file can be restored using the read command.\n"},
        help_case{"help ?",
                  "help [command]\nHelp message printed. [item] denotes item is optional.\n"
                  "item... denotes item may be repeated. Individual command\n"
                  "help is invoked by help command. All of the help messages\n"
                  "may be seen using help*.\n"},
        help_case{"help environment",
                  "environment If an environment variable MON exists, it will be executed\n"
                  "when the monitor is invoked.\n"},
        help_case{"help q", "q \nExit monitor.\n"},
        help_case{"help wait",
                  "wait expr\nWait while processor counts from 0 to expr (this is an "
                  "uncalibrated\ndelay). Note - WAIT 0 counts 100000000(hex)\n"},
        help_case{"help echo", "echo \"string\"\necho string to console.\n"},
        help_case{"help foo bar", "There is no HELP for foo bar\n??? bar\n"},
        help_case{"help DB", "There is no HELP for DB\n"},
        help_case{"help base 12", "base newbase\nSets a new default base (16 max).\n"
                                  "0x00000012\n"},
        help_case{"help range;1",
                  "range Several commands require a range to be specified. The range\n"
                  "includes a starting address and a byte count. \n"
                  "The count can be either implied (with an ending\n"
                  "address) or explicit (using L). Examples:\n\n"
                  "  db 4000 4020   (implied count)\n\n"
                  "  db 4000 L 20   (explicit count)\n"
                  "Both of these will display 20 bytes starting at 4000.\n0x00000001\n"}));

TEST_F(ShellTest, HelpStarListsEveryRowAndAliasesAgain) {
    std::string all = run_line("help*");
    EXPECT_EQ(run_line("help *"), all);
    const char* help_first = "help [command]\nHelp message printed.";
    // An alias row repeats the full text of its command, so this text appears once per name.
    EXPECT_EQ(count_of(all, help_first), 3u);  // help, h and ?
    EXPECT_EQ(count_of(all, "save [filename]\n"), 1u);
    EXPECT_EQ(all.find("There is no HELP"), std::string::npos);
    // Rows come in table order.
    EXPECT_LT(all.find("\nr [expr]"), all.find("\necho \"string\""));
    // The leading newline ties each match to the start of a line, so the same words inside a
    // message do not count.
    EXPECT_LT(all.find("\ncmd_edit The"), all.find("\nq \nExit"));
}

}  // namespace
