// The monitor on a terminal: the console's raw mode and its restore, the
// editing keys through a real terminal, the break key, and input from a pipe.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/support/pty_session.h"

namespace {

void start(kt::pty_session& p, kt::launch_options o = kt::monitor_options(kt::kavrin_path())) {
    ASSERT_TRUE(p.start(o)) << p.error();
    ASSERT_TRUE(p.expect("&", 10000)) << p.text();
}

TEST(MonitorConsole, TerminalIsPutBackAfterQQuitAndSignals) {
    struct { const char* typed; int sig; } ways[] = {
        {"q\r", 0},
        {"quit\r", 0},
        {nullptr, SIGTERM},
        {nullptr, SIGHUP},
    };
    for (auto& w : ways) {
        kt::pty_session p;
        start(p);
        EXPECT_FALSE(p.terminal_cooked());
        if (w.typed) p.type(w.typed);
        else p.send_signal(w.sig);
        auto st = p.wait_exit();
        ASSERT_TRUE(st) << (w.typed ? w.typed : "signal");
        EXPECT_TRUE(p.terminal_cooked()) << (w.typed ? w.typed : "signal");
        if (w.typed) {
            EXPECT_TRUE(WIFEXITED(*st) && WEXITSTATUS(*st) == 0);
        }
    }
}

TEST(MonitorConsole, EditingAndHistoryThroughTheTerminal) {
    kt::pty_session p;
    start(p);
    p.skip();
    // 1+55, Left, Backspace (takes the 5 before the cursor), Insert, "2+".
    p.type("1+55\x1b[D\x7f\x1b[2~2+\r");
    auto out = p.read_until("&");
    ASSERT_TRUE(out) << p.text();
    EXPECT_EQ(kt::render_screen(*out), "1+2+5\n0x00000008\n");
    // Up recalls it; Home and Delete edit at the start.
    p.type("\x1b[A\x1b[H\x1b[3~\r");
    out = p.read_until("&");
    ASSERT_TRUE(out) << p.text();
    EXPECT_EQ(kt::render_screen(*out), "+2+5\n0x00000007\n");
}

TEST(MonitorConsole, CtrlCAtThePromptDoesNotEndTheProgram) {
    kt::pty_session p;
    start(p);
    p.type("\x03");
    // The break stands until the command loop clears it after the line.
    p.type("\r1+1\r");
    EXPECT_TRUE(p.expect("0x00000002")) << p.text();
    EXPECT_TRUE(p.running());
}

TEST(MonitorConsole, SuspendAndResume) {
    auto o = kt::monitor_options(kt::kavrin_path());
    o.job_control = true;
    kt::pty_session p;
    start(p, o);
    p.type("\x1a");
    bool stopped = false;
    for (int i = 0; i < 200 && !(stopped = p.stopped()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(stopped);
    EXPECT_TRUE(p.terminal_cooked());
    p.send_signal(SIGCONT);
    p.type("2+2\r");
    EXPECT_TRUE(p.expect("0x00000004")) << p.text();
    EXPECT_FALSE(p.terminal_cooked());
}

TEST(MonitorConsole, IdleAtThePromptUsesUnderOnePercentOfACore) {
    kt::pty_session p;
    start(p);
    p.settle(300);
    long before = p.cpu_ms();
    ASSERT_GE(before, 0);
    std::this_thread::sleep_for(std::chrono::seconds(5));
    EXPECT_LT(p.cpu_ms() - before, 50) << "ms of CPU in 5 s at the prompt";
}

TEST(MonitorPipe, ScriptRunsAndItsEndEndsTheProgram) {
    auto r = kt::run_piped(kt::monitor_options(kt::kavrin_path()), "1+1\n3+3", 10000);
    ASSERT_TRUE(r.finished) << r.out;
    EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0);
    // The end of the input ends the last line on the screen too: the echo of
    // a last line without its newline, and the last prompt.
    const std::string tail = "&1+1\n0x00000002\n&3+3\n0x00000006\n&\n";
    EXPECT_TRUE(r.out.ends_with(tail)) << r.out;
}

TEST(MonitorPipe, ScriptListingsRunWholeAndTheNextLineStillRuns) {
    // A script holds command lines, not keys: the pager never waits for a
    // reply, a display never takes the next line for a key that stops it,
    // and the line after a long listing is still interpreted.
    auto r = kt::run_piped(kt::monitor_options(kt::kavrin_path()),
                           "ib 0 l 30\ndb 0 l 40\n7+1\n", 10000);
    ASSERT_TRUE(r.finished) << r.out;
    EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0);
    EXPECT_EQ(r.out.find("More (q"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("00000030 "), std::string::npos) << "db showed its last line\n" << r.out;
    EXPECT_NE(r.out.find("0x00000008"), std::string::npos) << r.out;
}

TEST(MonitorConsole, PagerWaitsIdleAndEndsOnQOrBreak) {
    for (const char* reply : {"q", "\x03"}) {
        kt::pty_session p;
        start(p);
        p.type("ib 0 l 1000\r");
        ASSERT_TRUE(p.expect("More (q to stop, other char for more)...")) << p.text();
        long before = p.cpu_ms();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        // CPU time is counted in clock ticks of 10 ms, and on a busy machine a tick
        // or two can fall to a process that barely ran; a pager that polled would
        // take most of the 2 s.
        EXPECT_LT(p.cpu_ms() - before, 40) << "ms of CPU in 2 s at the pager";
        p.skip();
        p.type(reply);
        auto out = p.read_until("&");
        ASSERT_TRUE(out) << p.text();
        EXPECT_EQ(kt::render_screen(*out), "") << "no more lines after the reply";
    }
}

}  // namespace
