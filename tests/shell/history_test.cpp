// The history ring: recall with Up and Down, the rules for what is stored,
// and the ring's wrap-around.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "shell/cmdlin.h"
#include "tests/shell/scripted_keys.h"

namespace {

class History : public EditorTest {};

TEST_F(History, UpAndDownWalkTheLines) {
    struct { const char* keys; const char* text; } cases[] = {
        {"{U}", "c"},
        {"{U}{U}", "b"},
        {"{U}{U}{U}", "a"},
        {"{U}{U}{U}{U}", "a"},  // no line before the oldest
        {"{U}{U}{D}", "c"},
        {"{U}{U}{D}{D}", ""},  // past the newest: the input is cleared
        // The clearing Down left history_line at the newest line.
        {"{U}{U}{D}{D}{U}", "b"},
        {"{D}", ""},
    };
    for (auto& c : cases) {
        SetUp();
        enter_lines({"a", "b", "c"});
        type_line(std::string(c.keys) + "\r");
        EXPECT_STREQ(cmdlin, c.text) << c.keys;
    }
}

TEST_F(History, UpOnTheFirstLineDoesNothing) {
    EXPECT_EQ(type_line("{U}x\r"), "x\n");
}

TEST_F(History, RecallRedrawsOverTheOldText) {
    enter_lines({"abc"});
    // Back to the start of the input, the line, blanks over the longer old
    // text, back to the end of the recalled line.
    EXPECT_EQ(type_line("wxyzv{U}\r"), "wxyzv\b\b\b\b\babc  \b\b\n");
    EXPECT_STREQ(cmdlin, "abc");
    // Old text behind the cursor: the column of the recalled line's end is
    // blanked, as that position no longer holds it.
    EXPECT_EQ(type_line("abcdefgh{HOME}{R}{R}{U}\r"),
              "abcdefgh\b\b\b\b\b\b\b\bab\b\babc \b\n");
    EXPECT_STREQ(cmdlin, "abc");
    // A longer recalled line just writes over.
    EXPECT_EQ(type_line("q{U}\r"), "q\babc\n");
}

TEST_F(History, RecalledLineIsEditedAndSavedAgain) {
    enter_lines({"db 100", "x"});
    type_line("{U}{U}{BS}{BS}{BS}200\r");
    EXPECT_STREQ(cmdlin, "db 200");
    type_line("{U}\r");
    EXPECT_STREQ(cmdlin, "db 200");
    EXPECT_EQ(curr_line, 3);
}

TEST_F(History, ImmediateRepetitionIsStoredOnce) {
    enter_lines({"a", "b", "b"});
    EXPECT_EQ(curr_line, 2);
    type_line("{U}{U}\r");
    EXPECT_STREQ(cmdlin, "a");
    // The recalled a was entered again: not an immediate repetition of b.
    EXPECT_EQ(curr_line, 3);
    enter_lines({"a", "b"});
    EXPECT_EQ(curr_line, 4);
}

TEST_F(History, LineEndedAtColumnZeroRunsButIsNotSaved) {
    enter_lines({"abc"});
    type_line("xy{HOME}\r");
    EXPECT_STREQ(cmdlin, "xy");
    EXPECT_EQ(curr_line, 1);
    type_line("{U}\r");
    EXPECT_STREQ(cmdlin, "abc");
}

std::string numbered(long k) {
    char b[16];
    std::snprintf(b, sizeof b, "line%06ld", k);  // 10 characters, 11 bytes stored
    return b;
}

TEST_F(History, WrappedRingKeepsTheNewestCompleteLines) {
    // 11-byte lines do not divide the 4000 bytes: lines are split at the end
    // of the ring, and the oldest survivor is partly overwritten.
    const long N = 1000;
    for (long k = 0; k < N; ++k) ASSERT_EQ(save_cmd_line(numbered(k).c_str()), 1);
    curr_line = N;
    // Lines start at byte 1 + 11 k of the stream; the ring holds its last
    // 4000 bytes, so line N - 364 has lost its first bytes.
    for (long k = N - 1; k >= N - 363; --k) {
        uint16_t idx = 0;
        char line[256] = {};
        ASSERT_EQ(restore_cmd(k, &idx, line), 1) << k;
        ASSERT_EQ(std::string(line), numbered(k));
        ASSERT_EQ(idx, 10);
    }
    uint16_t idx = 0;
    char line[256] = {};
    EXPECT_EQ(restore_cmd(N - 364, &idx, line), 0);
    EXPECT_EQ(restore_cmd(0, &idx, line), 0);
    EXPECT_EQ(idx, 0);

    // From the keyboard, Up stops at the oldest complete line.
    std::string ups;
    for (int i = 0; i < 400; ++i) ups += "{U}";
    type_line(ups + "\r");
    EXPECT_EQ(std::string(cmdlin), numbered(N - 363));
}

TEST_F(History, LineEndingExactlyAtTheRingEnd) {
    // 1 + 3999 bytes: the line's NUL is the ring's last byte.
    std::string l(3998, 'x');
    hbuf_malloc(4000);
    EXPECT_EQ(save_cmd_line(l.c_str()), 1);
    EXPECT_EQ(save_cmd_line("next"), 1);
    curr_line = 2;
    uint16_t idx = 0;
    char line[256] = {};
    ASSERT_EQ(restore_cmd(1, &idx, line), 1);
    EXPECT_STREQ(line, "next");
    // The long line was partly overwritten.
    EXPECT_EQ(restore_cmd(0, &idx, line), 0);
}

TEST_F(History, LineCountOverflowStartsAgainAtZero) {
#if KAVRIN_WIN
    GTEST_SKIP() << "the Windows build counts in 32 bits";
#else
    curr_line = 32767;
    type_line("x\r");
    EXPECT_EQ(curr_line, 0);
#endif
}

void* no_memory(size_t) { return nullptr; }

TEST_F(History, AllocationFailureLeavesHistoryOff) {
    cl_malloc = no_memory;
    testing::internal::CaptureStderr();
    hbuf_malloc(4000);
    enter_lines({"a", "b"});  // no second attempt, no second message
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error allocating history buffer\n");
    EXPECT_EQ(curr_line, 0);
    EXPECT_EQ(type_line("x{U}{D}\r"), "x\b \b\n");  // Up nothing, Down clears
    EXPECT_EQ(type_line("ab{L}Z\r"), "ab\bZ\n");  // editing still works
}

// The history file: what one run stores, the next one recalls.
class HistoryFile : public History {
protected:
    void SetUp() override {
        History::SetUp();
        char tmpl[] = "/tmp/kavrin-history-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        path_ = dir_ + "/history";
    }
    void TearDown() override {
        History::TearDown();
        std::filesystem::remove_all(dir_);
    }
    // A new run: a fresh ring that starts from the file.
    void next_run() {
        history_file(nullptr);
        History::SetUp();
        history_file(path_.c_str());
    }
    std::string file_text() {
        std::ifstream in(path_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string dir_, path_;
};

TEST_F(HistoryFile, LinesStoredInOneRunAreRecalledInTheNext) {
    history_file(path_.c_str());  // no file yet: made by the first line
    enter_lines({"db 100", "x = 5", "x = 5", "1+1"});
    EXPECT_EQ(file_text(), "db 100\nx = 5\n1+1\n");  // stored once, as in the ring
    next_run();
    EXPECT_EQ(curr_line, 3);
    type_line("{U}{U}\r");
    EXPECT_STREQ(cmdlin, "x = 5");
    // The recalled line entered again is stored and appended again.
    EXPECT_EQ(file_text(), "db 100\nx = 5\n1+1\nx = 5\n");
}

TEST_F(HistoryFile, TheRingStartsWithTheFilesLastLines) {
    {
        std::ofstream out(path_, std::ios::binary);
        for (long k = 0; k < 1000; ++k) out << numbered(k) << "\n";
        out << "unended";  // a last line without its newline counts too
    }
    next_run();
    type_line("{U}\r");
    EXPECT_STREQ(cmdlin, "unended");
    // As far back as the ring holds complete lines, and no further.
    std::string ups;
    for (int i = 0; i < 1000; ++i) ups += "{U}";
    type_line(ups + "\r");
    long oldest = std::strtol(cmdlin + 4, nullptr, 10);
    EXPECT_GT(oldest, 1000 - 4000 / 11);
    EXPECT_LT(oldest, 1000 - 4000 / 11 + 12);
}

// A file left damaged (an unended last line, control bytes): the next line
// stored stays a line of its own, and a recalled line cannot act on the
// terminal.
TEST_F(HistoryFile, ADamagedFileIsEndedAndRecalledSafely) {
    { std::ofstream(path_, std::ios::binary) << "d 0\x1b[2J\x07x\nob 80 1"; }
    next_run();
    enter_lines({"23"});
    EXPECT_EQ(file_text(), "d 0\x1b[2J\x07x\nob 80 1\n23\n");
    next_run();
    scripted_io::screen.clear();
    type_line("{U}{U}{U}\r");
    EXPECT_STREQ(cmdlin, "d 0?[2J?x");
    EXPECT_EQ(scripted_io::screen.find_first_of("\x1b\x07"), std::string::npos);
    type_line("{U}{U}{U}\r");  // the line just run is the newest now
    EXPECT_STREQ(cmdlin, "ob 80 1");
}

TEST_F(HistoryFile, AFileThatCannotBeWrittenCostsOneLine) {
    std::filesystem::create_directory(path_);  // readable, never writable
    next_run();
    testing::internal::CaptureStderr();
    enter_lines({"a", "b"});
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "history file " + path_ + ": cannot be written: Is a directory\n");
    // The ring goes on as before.
    type_line("{U}\r");
    EXPECT_STREQ(cmdlin, "b");
}

}  // namespace
