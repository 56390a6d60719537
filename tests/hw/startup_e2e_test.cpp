// The DOS program on its stand-in, end to end: the break key reaches the
// monitor only through the pass-up, and the start-up is quick.
#include <chrono>
#include <csignal>
#include <cstdio>

#include <sys/wait.h>

#include <gtest/gtest.h>

#include "tests/support/break_checks.h"
#include "tests/support/pty_session.h"

namespace {

kt::launch_options options(const char* dos16m_switches = nullptr) {
    kt::launch_options opt = kt::monitor_options(kt::kavrin_path());
    if (dos16m_switches) opt.env_set.push_back(std::string("KAVRIN_DOS16M=") + dos16m_switches);
    return opt;
}

// The handler only sets the break flag: the program goes on, and the line
// typed next is not run because the flag is still set when it starts (the
// command loop clears it after that line).
TEST(DosBreak, BreakKeysSetTheFlagAndTheProgramGoesOn) {
    const struct {
        const char* what;
        const char* key;
    } keys[] = {{"Ctrl+C", "\x03"}, {"Ctrl+Break", "\x1c"}};  // Ctrl+\ stands for Ctrl+Break
    kt::pty_session p;
    ASSERT_TRUE(p.start(options())) << p.error();
    ASSERT_TRUE(p.expect("&")) << p.text();
    EXPECT_EQ(p.text().find("pmiSetPassup"), std::string::npos);
    for (const auto& k : keys) {
        SCOPED_TRACE(k.what);
        ASSERT_NO_FATAL_FAILURE(kt::expect_break_skips_next_line(p, k.key));
    }
    p.type("q\r");
    auto st = p.wait_exit();
    ASSERT_TRUE(st.has_value());
    EXPECT_TRUE(WIFEXITED(*st)) << *st;
}

TEST(DosBreak, RefusedPassUpLeavesTheBreakToDos) {
    kt::pty_session p;
    ASSERT_TRUE(p.start(options("nopassup"))) << p.error();
    ASSERT_TRUE(p.expect("pmiSetPassup(0x23) failed...\n")) << p.text();
    ASSERT_TRUE(p.expect("&")) << p.text();  // the start-up went on
    p.type("\x03");
    auto st = p.wait_exit();
    ASSERT_TRUE(st.has_value()) << p.text();
    EXPECT_TRUE(WIFSIGNALED(*st) && WTERMSIG(*st) == SIGINT) << *st;
    EXPECT_NE(p.text().find("^C"), std::string::npos);
}

// What the extender's refusals make the start-up say; it goes on each time.
TEST(DosStartup, RefusalsAreReportedAndTheStartUpGoesOn) {
    const struct {
        const char* switches;
        const char* text;
    } cases[] = {
        {"nopassup", "pmiSetPassup(0x23) failed...\n"},
        {"paging", "** WARNING!! InitPci():Memory allocation failed."},
        {"nodescriptors", "** WARNING!! InitPci():Memory allocation failed."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.switches);
        kt::pty_session p;
        ASSERT_TRUE(p.start(options(c.switches))) << p.error();
        ASSERT_TRUE(p.expect("&")) << p.text();
        EXPECT_NE(p.text().find(c.text), std::string::npos) << p.text();
        p.type("q\r");
        auto st = p.wait_exit();
        ASSERT_TRUE(st.has_value());
        EXPECT_TRUE(WIFEXITED(*st)) << *st;
    }
}

TEST(DosStartup, FirstPromptWithinFiftyMilliseconds) {
    // The best of a few runs, so that a busy build machine does not decide.
    double best = 1e9;
    for (int i = 0; i < 5; ++i) {
        kt::pty_session p;
        auto t0 = std::chrono::steady_clock::now();
        ASSERT_TRUE(p.start(options())) << p.error();
        ASSERT_TRUE(p.expect("&")) << p.text();
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                        .count();
        best = std::min(best, ms);
        p.type("q\r");
        p.wait_exit();
    }
    std::printf("start-up to the first prompt: %.1f ms\n", best);
    EXPECT_LT(best, 50.0);
}

}  // namespace
