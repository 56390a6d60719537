// save and read: the command-file format, file names, nesting and failures.
#include <sys/resource.h>

#include <csignal>
#include <filesystem>

#include "expr/var.h"
#include "shell/mon.h"
#include "shell/scan.h"
#include "shell_fixture.h"

namespace {

size_t count_of(const std::string& text, const std::string& needle) {
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

uint32_t value_of(const char* name) {
    unsigned char* v = find_var(name);
    return v != nullptr ? var_value(v) : 0xBADBAD;
}

class FileCmdsTest : public ShellFileTest {
protected:
    void TearDown() override {
        run_line("fva =");
        run_line("fvb =");
        run_line("define fmac");
        ShellFileTest::TearDown();
    }
};

TEST_F(FileCmdsTest, SaveWritesAssignmentsThenDefinesAndReadRestoresThem) {
    run_line("fva = 1234; fvb = ffffffff");
    run_line("define fmac fva + 1; [r 2]");
    EXPECT_EQ(run_line("save"), "");
    std::string saved = read_whole("save.mon");
    size_t a = saved.find("fva = 00001234h\n");
    size_t b = saved.find("fvb = 0ffffffffh\n");
    size_t m = saved.find("define fmac fva + 1; [r 2]\n");
    ASSERT_NE(a, std::string::npos) << saved;
    ASSERT_NE(b, std::string::npos) << saved;
    ASSERT_NE(m, std::string::npos) << saved;
    EXPECT_LT(a, b);
    EXPECT_LT(b, m);

    run_line("fva = 0; define fmac 0");
    std::string out = run_line("read");
    EXPECT_EQ(value_of("fva"), 0x1234u);
    EXPECT_NE(out.find("&define fmac fva + 1; [r 2]\n"), std::string::npos) << out;
    EXPECT_EQ(run_line("fmac"), "0x00001235\n");
    EXPECT_EQ(in_fp, nullptr);
    EXPECT_EQ(quit_flag, 0);
}

// A saved file reads back the same in another base; one saved without the
// suffix still reads its digits in the base in force.
TEST_F(FileCmdsTest, ReadingASavedFileInAnotherBase) {
    run_line("fva = ab");
    run_line("save s.mon");
    run_line("base 10");
    run_line("fva = 0");
    std::string out = run_line("read s.mon");
    EXPECT_EQ(out.find("Illegal digit"), std::string::npos) << out;
    EXPECT_EQ(value_of("fva"), 0xabu);
    write_file("old.mon", "fva = ab\n");
    out = run_line("read old.mon");
    EXPECT_NE(out.find("Illegal digit for base 10: ab\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Illegal digit for base 10: b\n"), std::string::npos) << out;
    run_line("base 16t");
}

TEST_F(FileCmdsTest, EveryLineIsPromptedEchoedAndRun) {
    // The last line lacks its newline and still runs; CR LF counts as LF.
    write_file("a.mon", "1\r\n\n2");
    EXPECT_EQ(run_line("read a.mon; 9"), "&1\n0x00000001\n&\n&20x00000002\n&");
}

TEST_F(FileCmdsTest, FileNames) {
    write_file("my", "5\n");
    // The name ends at the first delimiter; the nested loop then owns the line.
    EXPECT_EQ(run_line("read my-file.mon"), "&5\n0x00000005\n&");
    std::filesystem::remove("my");
    EXPECT_EQ(run_line("read my-file.mon"), "file open error on my\n??? -file.mon\n");
    EXPECT_EQ(run_line("read nofile"), "file open error on nofile\n");
    // save takes the whole rest of the text as the name, yet goes on at its
    // first blank.
    EXPECT_EQ(run_line("save x.mon; 7"), "0x00000007\n");
    EXPECT_TRUE(std::filesystem::exists("x.mon; 7"));
    EXPECT_EQ(run_line("save nodir/x.mon"), "file open error on nodir/x.mon: No such file or directory\n");
}

TEST_F(FileCmdsTest, QuitCommandsInsideAFile) {
    write_file("q.mon", "1\nq; 2\n3\n");
    EXPECT_EQ(run_line("read q.mon"), "&1\n0x00000001\n&q; 2\n0x00000002\n");
    EXPECT_EQ(quit_flag, 0);  // only the file ended
    write_file("quit.mon", "quit\n4\n");
    EXPECT_EQ(run_line("read quit.mon"), "&quit\n");
    EXPECT_EQ(quit_flag, 0xFFFE);
    quit_flag = 0;
    // A q before the read on the same line still ends the loop that ran it.
    EXPECT_EQ(run_line("q; read q.mon"), "");
    EXPECT_EQ(quit_flag, 1);
}

TEST_F(FileCmdsTest, NestedReadsStopAtTheDepthLimit) {
    write_file("self.mon", "read self.mon\n1\n");
    std::string out = run_line("read self.mon");
    EXPECT_EQ(count_of(out, "&read self.mon\n"), size_t(READ_MAX_DEPTH));
    EXPECT_EQ(count_of(out, "file open error on self.mon\n"), 1u);
    EXPECT_EQ(count_of(out, "0x00000001\n"), size_t(READ_MAX_DEPTH));
    EXPECT_EQ(in_fp, nullptr);
    EXPECT_EQ(quit_flag, 0);
    // The limit is per nesting, not per run: a second read works as well.
    EXPECT_EQ(count_of(run_line("read self.mon"), "file open error"), 1u);
}

TEST_F(FileCmdsTest, AFailedSaveKeepsTheOldFile) {
    write_file("save.mon", "old contents\n");
    // More than the file-size limit below, so the write fails part-way.
    run_line("fva = 7; fvb = 1");
    run_line("define fmac 1111111111111111111111111111111111111111111111111111111111111111");
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old_limit;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    rlimit small = old_limit;
    small.rlim_cur = 60;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string out = run_line("save");
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, SIG_DFL);
    EXPECT_TRUE(out == "file close error on save.mon: File too large\n" ||
                out.find("error saving") != std::string::npos)
        << out;
    EXPECT_EQ(read_whole("save.mon"), "old contents\n");
    for (const auto& e : std::filesystem::directory_iterator("."))
        EXPECT_NE(e.path().filename().string().rfind(".kavrin-", 0), 0u) << "left behind: " << e.path();
    // And a save that works replaces it.
    EXPECT_EQ(run_line("save"), "");
    EXPECT_NE(read_whole("save.mon").find("define fmac 1111"), std::string::npos);
}

}  // namespace
