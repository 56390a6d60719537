// Signals on every program: one that ends the program puts the terminal back
// first; one that was ignored when the program started stays ignored, and
// the terminal stays raw (a line is echoed once, by the line editor).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "tests/support/programs.h"
#include "tests/support/scratch_dir.h"

namespace {

class Signals : public testing::TestWithParam<kt::program> {
protected:
    void SetUp() override { ASSERT_FALSE(dir_.empty()); }
    kt::scratch_dir scratch_{"signals"};
    const std::string& dir_ = scratch_.path();
};

TEST_P(Signals, AnEndingSignalPutsTheTerminalBackFirst) {
    for (int sig : {SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGPWR, SIGRTMIN + 3}) {
        SCOPED_TRACE(strsignal(sig));
        kt::pty_session p;
        ASSERT_TRUE(p.start(kt::program_options(GetParam(), dir_))) << p.error();
        ASSERT_TRUE(p.expect("&")) << p.text();
        ASSERT_FALSE(p.terminal_cooked());
        p.send_signal(sig);
        auto st = p.wait_exit();
        ASSERT_TRUE(st.has_value());
        EXPECT_TRUE(WIFSIGNALED(*st) && WTERMSIG(*st) == sig) << *st;
        EXPECT_TRUE(p.terminal_cooked());
    }
}

TEST_P(Signals, ASignalIgnoredAtStartStaysIgnored) {
    kt::launch_options opt = kt::program_options(GetParam(), dir_);
    // As nohup and a parent that ignores SIGPIPE leave them.
    opt.argv.insert(opt.argv.begin(), {"/bin/sh", "-c", "trap '' HUP PIPE; exec \"$0\""});
    kt::pty_session p;
    ASSERT_TRUE(p.start(opt)) << p.error();
    ASSERT_TRUE(p.expect("&")) << p.text();
    for (int sig : {SIGHUP, SIGPIPE}) p.send_signal(sig);
    p.settle(100);
    ASSERT_TRUE(p.running());
    EXPECT_FALSE(p.terminal_cooked());
    p.skip();
    p.type("1234+1\r");
    auto out = p.read_until("&");
    ASSERT_TRUE(out.has_value()) << p.text();
    EXPECT_EQ(*out, "1234+1\n0x00001235\n");
    p.type("quit\r");
    auto st = p.wait_exit();
    ASSERT_TRUE(st.has_value());
    EXPECT_TRUE(WIFEXITED(*st)) << *st;
}

// A stop that cannot be caught (SIGSTOP, SIGTTIN, SIGTTOU) leaves the shell
// to put its own settings on the terminal; after the continue the program
// waits for keys in raw mode again: a line is echoed once, by the editor.
TEST_P(Signals, RawModeIsTakenAgainAfterAnyStop) {
    for (int stop : {SIGSTOP, SIGTTIN, SIGTTOU}) {
        SCOPED_TRACE(strsignal(stop));
        kt::pty_session p;
        ASSERT_TRUE(p.start(kt::program_options(GetParam(), dir_))) << p.error();
        ASSERT_TRUE(p.expect("&")) << p.text();
        p.send_signal(stop);
        p.settle(100);
        p.make_cooked();
        p.send_signal(SIGCONT);
        p.settle(100);
        EXPECT_FALSE(p.terminal_cooked());
        p.skip();
        p.type("1234+1\r");
        auto out = p.read_until("&");
        ASSERT_TRUE(out.has_value()) << p.text();
        EXPECT_EQ(*out, "1234+1\n0x00001235\n");
        p.type("quit\r");
        ASSERT_TRUE(p.wait_exit().has_value());
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, Signals, testing::ValuesIn(kt::monitor_programs()),
                         [](const testing::TestParamInfo<kt::program>& i) { return i.param.name; });

}  // namespace
