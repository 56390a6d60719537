// The pager: where it pauses, what it prints, and how replies end a listing.
#include <string>

#include "hw/hw.h"
#include "shell/cmdlin.h"
#include "shell/mon.h"
#include "tests/shell/scripted_keys.h"

namespace {

const std::string PROMPT = "More (q to stop, other char for more)...";
std::string erase() {
    std::string s;
    for (int i = 0; i < 80; ++i) s += "\b \b";
    return s;
}

class Pager : public EditorTest {
protected:
    // Calls more(1) up to n times after more(0); returns the number of the
    // call that returned 0, or 0 if none did.
    int listing(int n) {
        more(0);
        for (int i = 1; i <= n; ++i)
            if (!more(1)) return i;
        return 0;
    }
};

TEST_F(Pager, PausesAfterEveryTwentyLines) {
    scripted_io::script = "  ";
    EXPECT_EQ(listing(50), 0);
    EXPECT_EQ(scripted_io::getch_calls, 2);
    EXPECT_EQ(scripted_io::screen, PROMPT + erase() + PROMPT + erase());
    // Where: the 21st and the 42nd call.
    scripted_io::script = "xq";
    scripted_io::pos = 0;
    EXPECT_EQ(listing(50), 42);
}

TEST_F(Pager, RepliesThatStop) {
    struct { std::string script; int stops_at; } cases[] = {
        {"q", 21},
        {"Q", 21},
        {"", 21},                        // end of input (below)
        {std::string("\0P", 2), 0},      // an extended key goes on...
        {"\r", 0},
        {" ", 0},
    };
    for (auto& c : cases) {
        SetUp();
        scripted_io::script = c.script;
        EXPECT_EQ(listing(30), c.stops_at) << c.script;
        if (c.script.size() == 2) {
            EXPECT_EQ(scripted_io::pos, 2u);  // ...and leaves no scan code behind
        }
    }
}

// No key will ever come: the listing stops with one line, and the rest of
// the command line and the session end as at the end of the input.
TEST_F(Pager, EndOfInputStopsTheListingAndTheRun) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(listing(30), 21);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Input ended before an answer: the listing stops\n");
    EXPECT_EQ(scripted_io::screen, PROMPT + erase());
    EXPECT_EQ(quit_flag, 1);
    EXPECT_NE(cntrlCFlag, 0);
}

TEST_F(Pager, MoreCountsSeveralLinesAtOnce) {
    scripted_io::script = "q";
    more(0);
    EXPECT_EQ(more(20), 1);
    EXPECT_EQ(more(1), 0);
}

int breaking_kbhit_calls = 0;
int breaking_kbhit() {
    // The break arrives while the pager waits; no key ever comes.
    if (++breaking_kbhit_calls == 3) cntrlCFlag = 1;
    return 0;
}

TEST_F(Pager, BreakEndsTheWaitWithoutAKey) {
    cl_kbhit = breaking_kbhit;
    scripted_io::script = "x";
    EXPECT_EQ(listing(21), 21);
    EXPECT_EQ(scripted_io::getch_calls, 0);
    EXPECT_EQ(scripted_io::screen, PROMPT + erase());
}

TEST_F(Pager, PipedInputPagesWithoutPromptButBreakStillStops) {
    cl_is_terminal = [] { return 0; };
    EXPECT_EQ(listing(50), 0);
    EXPECT_EQ(scripted_io::screen, "");
    cntrlCFlag = 1;
    EXPECT_EQ(listing(50), 21);
    EXPECT_EQ(scripted_io::getch_calls, 0);
}

}  // namespace
