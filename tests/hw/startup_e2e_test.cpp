// The DOS program on its stand-in, end to end: the break key reaches the
// monitor only through the pass-up, and the start-up is quick.
#include <chrono>
#include <csignal>
#include <cstdio>

#include <sys/wait.h>

#include <gtest/gtest.h>

#include "tests/support/pty_session.h"

namespace {

kt::launch_options options(const char* dos16m_switches = nullptr) {
    kt::launch_options opt = kt::monitor_options(kt::kavrin_path());
    if (dos16m_switches) opt.env_set.push_back(std::string("KAVRIN_DOS16M=") + dos16m_switches);
    return opt;
}

TEST(DosBreak, CtrlCStopsTheLineButNotTheProgram) {
    kt::pty_session p;
    ASSERT_TRUE(p.start(options())) << p.error();
    ASSERT_TRUE(p.expect("&")) << p.text();
    EXPECT_EQ(p.text().find("pmiSetPassup"), std::string::npos);
    p.type("\x03");
    p.type("\x1c");  // Ctrl+\ stands for Ctrl+Break
    p.settle(200);
    EXPECT_TRUE(p.running());
    p.type("echo alive\r");
    EXPECT_TRUE(p.expect("alive\n")) << p.text();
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
