// The console under a real pseudo-terminal, through the probe program: raw
// mode, the terminal put back on every way out and around a suspend, the
// keys as a terminal sends them, the break events, and an idle wait that
// uses no processor time.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/support/pty_session.h"

namespace {

// Each test runs the probe on its own pseudo-terminal, types raw bytes and matches the bracketed
// codes printed back, so the checks are on what console_getch returns. probe() builds the launch
// options, and start() holds the test until the console is open, which keeps later checks of
// terminal_cooked() from racing with startup. The session's view of the terminal is then compared
// before and after the probe exits or stops. The last test uses a pipe instead.
kt::launch_options probe(std::initializer_list<const char*> args = {}) {
    kt::launch_options o;
    o.argv = {CONSOLE_PROBE};
    for (const char* a : args) o.argv.push_back(a);
    return o;
}

// Starts the probe and waits until it has the terminal.
void start(kt::pty_session& p, const kt::launch_options& o) {
    ASSERT_TRUE(p.start(o)) << p.error();
    ASSERT_TRUE(p.expect("ready tty\n")) << p.text();
}

TEST(ConsolePty, RawWhileRunningAndPutBackOnEveryWayOut) {
    struct { const char* key; const char* how; } exits[] = {
        {"q", "normal end"},
        {"s", "segmentation fault"},
        {"t", "SIGTERM"},
        {"a", "abort"},
    };
    for (auto& e : exits) {
        kt::pty_session p;
        start(p, probe());
        EXPECT_FALSE(p.terminal_cooked()) << e.how;
        p.type(e.key);
        auto st = p.wait_exit();
        ASSERT_TRUE(st) << e.how;
        // Only q may end with status 0. The faulting, killed and aborted runs must not look like a
        // normal exit, even though the terminal was restored on the way out.
        bool clean = WIFEXITED(*st) && WEXITSTATUS(*st) == 0;
        EXPECT_EQ(clean, e.key[0] == 'q') << e.how;
        EXPECT_TRUE(p.terminal_cooked()) << e.how;
    }
}

TEST(ConsolePty, HangupPutsTheTerminalBack) {
    kt::pty_session p;
    start(p, probe());
    p.send_signal(SIGHUP);
    ASSERT_TRUE(p.wait_exit());
    EXPECT_TRUE(p.terminal_cooked());
}

TEST(ConsolePty, KeysAreNotEchoedAndArriveOneByOne) {
    kt::pty_session p;
    start(p, probe());
    p.type("x");
    // The text before the bracket must be exactly "[120"; an echoed key would make it "x[120". A
    // timeout gives "?", which fails the comparison.
    EXPECT_EQ(p.read_until("]").value_or("?"), "[120");
    p.type("yz");
    EXPECT_TRUE(p.expect("[121][122]")) << p.rest();
    p.settle(100);
    // After the pause, a late echo or an extra key code would still be unread here.
    EXPECT_EQ(p.rest(), "");
}

TEST(ConsolePty, TerminalSequencesBecomePcKeys) {
    struct { const char* typed; const char* keys; } cases[] = {
        {"\x1b[A\x1b[B\x1b[C\x1b[D", "[0][72][0][80][0][77][0][75]"},
        {"\x1bOA\x1bOH\x1bOF", "[0][72][0][71][0][79]"},
        {"\x1b[1~\x1b[4~\x1b[2~\x1b[3~", "[0][71][0][79][0][82][0][83]"},
        {"\x7f\b\r", "[8][8][13]"},
    };
    kt::pty_session p;
    start(p, probe());
    for (auto& c : cases) {
        p.type(c.typed);
        EXPECT_TRUE(p.expect(c.keys)) << c.keys << " got " << p.rest();
    }
    // The prefix is chosen by argument at startup, so it needs a second probe; 0xE0 prints as 224.
    kt::pty_session w;
    start(w, probe({"e0"}));
    w.type("\x1b[A");
    EXPECT_TRUE(w.expect("[224][72]")) << w.rest();
}

TEST(ConsolePty, LoneEscapeAfterAPause) {
    kt::pty_session p;
    start(p, probe());
    p.type("\x1b");
    EXPECT_TRUE(p.expect("[27]", 1000)) << p.rest();
    // The wait for more bytes is over once 27 has been printed, so these two arrive as 91 and 65,
    // not as the Up key's 0 and 72.
    p.type("[A");
    EXPECT_TRUE(p.expect("[91][65]")) << p.rest();
}

TEST(ConsolePty, BreakKeysAreEventsAndDoNotEndTheProgram) {
    kt::pty_session p;
    start(p, probe());
    p.type("\x03");
    EXPECT_TRUE(p.expect("<C>")) << p.rest();
    p.type("\x1c");
    EXPECT_TRUE(p.expect("<B>")) << p.rest();
    // No key came of them; the wait for a key goes on.
    p.type("h");
    EXPECT_TRUE(p.expect("[104][kbhit 0]")) << p.rest();
    EXPECT_TRUE(p.running());
}

TEST(ConsolePty, BreakWithoutCallbackEndsTheProgramWithTheTerminalBack) {
    kt::pty_session p;
    start(p, probe({"nobreak"}));
    p.type("\x03");
    auto st = p.wait_exit();
    ASSERT_TRUE(st);
    // The parent must see death by SIGINT itself, not an ordinary exit code.
    EXPECT_TRUE(WIFSIGNALED(*st) && WTERMSIG(*st) == SIGINT);
    EXPECT_TRUE(p.terminal_cooked());
}

// Polls for up to about 2 s (200 tries, 10 ms apart) and returns false if the wanted state never
// shows.
bool wait_stopped(kt::pty_session& p, bool want) {
    for (int i = 0; i < 200; ++i) {
        if (p.stopped() == want) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(ConsolePty, SuspendPutsTheTerminalBackAndResumeTakesItAgain) {
    auto o = probe();
    o.job_control = true;
    kt::pty_session p;
    start(p, o);
    EXPECT_FALSE(p.terminal_cooked());
    p.type("\x1a");
    ASSERT_TRUE(wait_stopped(p, true));
    EXPECT_TRUE(p.terminal_cooked());
    p.send_signal(SIGCONT);  // what fg does, the job being in the foreground
    ASSERT_TRUE(wait_stopped(p, false));
    p.type("x");
    // The answered key proves the probe is reading again after the continue; only then is the raw
    // mode check free of a race.
    EXPECT_TRUE(p.expect("[120]")) << p.rest();
    EXPECT_FALSE(p.terminal_cooked());
    p.type("q");
    ASSERT_TRUE(p.wait_exit());
    EXPECT_TRUE(p.terminal_cooked());
}

TEST(ConsolePty, WaitingForAKeyUsesNoProcessorTime) {
    kt::pty_session p;
    start(p, probe());
    long before = p.cpu_ms();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    long used = p.cpu_ms() - before;
    ASSERT_GE(before, 0);
    EXPECT_LT(used, 50) << "ms of CPU in 5 s idle";  // 1% of one core
    // A reply now shows the low figure came from a waiting probe, not a dead one.
    p.type("x");
    EXPECT_TRUE(p.expect("[120]"));
}

TEST(ConsolePipe, InputThatIsNotATerminalIsReadToItsEnd) {
    auto r = kt::run_piped(probe(), "xy\x1b[A\n", 5000);
    ASSERT_TRUE(r.finished);
    // The newline arrives as Enter, 13, and the closed pipe makes console_getch return a negative
    // value, printed as [end].
    EXPECT_EQ(r.out, "ready pipe\n[120][121][0][72][13][end]\n");
}

}  // namespace
