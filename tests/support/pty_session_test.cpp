// The harness itself, driven with ordinary system programs.
#include "tests/support/pty_session.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

namespace {

// Runs short /bin/sh scripts through the pseudo-terminal session and the pipe runner, and checks
// the text, exit status and errors that come back; the screen renderer is fed fixed strings
// instead. The helper here builds the launch options, which a test may extend before start().
// Session tests then wait for text, type or signal as needed, and read on from the cursor, so the
// order of the reads matters.
kt::launch_options sh(const std::string& script) {
    kt::launch_options o;
    o.argv = {"/bin/sh", "-c", script};
    return o;
}

TEST(PtySession, TypedBytesReachTheProgramAndItsOutputComesBack) {
    kt::pty_session p;
    // Typing before the program has set up its terminal would go through the
    // cooked line discipline (Ctrl+C would raise SIGINT): wait for it first.
    ASSERT_TRUE(p.start(sh("stty raw -echo; echo ready; head -c 3 | od -An -c; echo done"))) << p.error();
    ASSERT_TRUE(p.expect("ready"));
    // In raw mode the terminal passes 0x03 and 0x1b on as plain bytes. head stops after exactly
    // three bytes, so no Enter is needed, and od shows the two control bytes in octal as 003 and
    // 033.
    p.type("a\x03\x1b");
    auto out = p.read_until("done");
    ASSERT_TRUE(out) << p.text();
    EXPECT_NE(out->find("a 003 033"), std::string::npos) << *out;
    auto st = p.wait_exit();
    ASSERT_TRUE(st);
    EXPECT_TRUE(WIFEXITED(*st));
}

TEST(PtySession, EnvironmentIsSetAndUnset) {
    setenv("KT_DROPPED", "x", 1);
    // The ${NAME-word} form gives "unset" only when the variable is absent; one left set but empty
    // would print [] instead.
    auto o = sh("echo \"[$KT_ADDED][${KT_DROPPED-unset}]\"");
    o.env_set = {"KT_ADDED=yes"};
    o.env_unset = {"KT_DROPPED"};
    kt::pty_session p;
    ASSERT_TRUE(p.start(o));
    EXPECT_TRUE(p.expect("[yes][unset]\n")) << p.text();
}

TEST(PtySession, TimeoutReturnsWithoutTheText) {
    kt::pty_session p;
    ASSERT_TRUE(p.start(sh("sleep 5")));
    EXPECT_FALSE(p.read_until("never", 100));
    EXPECT_FALSE(p.wait_exit(50));
    EXPECT_TRUE(p.running());
}

TEST(PtySession, ReadCursorMovesPastEachMatch) {
    kt::pty_session p;
    ASSERT_TRUE(p.start(sh("printf '&one\\n&two\\n&'")));
    EXPECT_TRUE(p.expect("&"));
    // The first expect consumed the opening "&", so this read returns only what lies between it
    // and the second one.
    EXPECT_EQ(p.read_until("&").value_or("?"), "one\n");
    EXPECT_EQ(p.read_until("&").value_or("?"), "two\n");
}

TEST(PtySession, MissingProgramIsReported) {
    kt::pty_session p;
    kt::launch_options o;
    o.argv = {"/nonexistent/prog"};
    EXPECT_FALSE(p.start(o));
    EXPECT_NE(p.error().find("No such file"), std::string::npos) << p.error();
}

TEST(PtySession, StderrCanBeKeptApart) {
    auto o = sh("echo out; echo err >&2");
    o.separate_stderr = true;
    kt::pty_session p;
    ASSERT_TRUE(p.start(o));
    // Waiting for the end also reads the remaining output, so both texts are complete below
    // without an expect.
    ASSERT_TRUE(p.wait_exit());
    EXPECT_EQ(p.text(), "out\n");
    EXPECT_EQ(p.stderr_text(), "err\n");
}

TEST(PtySession, JobControlLetsCtrlZStopTheProgram) {
    auto o = sh("echo ready; read x; echo got $x");
    o.job_control = true;
    kt::pty_session p;
    ASSERT_TRUE(p.start(o));
    ASSERT_TRUE(p.expect("ready"));
    EXPECT_NE(p.program_pid(), p.pid());
    p.type("\x1a");
    // The stop happens some time after the key is written, so poll in steps of 10 ms, at most 100
    // times.
    for (int i = 0; i < 100 && !p.stopped(); ++i) p.settle(10, 10);
    EXPECT_TRUE(p.stopped());
    p.send_signal(SIGCONT);
    p.type("abc\n");
    EXPECT_TRUE(p.expect("got abc")) << p.text();
    auto st = p.wait_exit();
    ASSERT_TRUE(st);
    EXPECT_EQ(WEXITSTATUS(*st), 0);
}

TEST(RenderScreen, AppliesBackspaceAndCarriageReturn) {
    struct { const char* raw; const char* screen; } cases[] = {
        {"abc\b\bX", "aXc"},
        {"abc\b \b", "ab"},
        {"abc\rZ", "Zbc"},
        {"a\r\nb", "a\nb"},
        {"\x1b[1mhi\x1b[0m", "hi"},
        {"\b\bx", "x"},
    };
    // In "abc\b \b" the cursor steps back onto c, a space overwrites it, and the blank left at the
    // end is not part of the result "ab". Backspaces at column 0 stay there.
    for (auto& c : cases) EXPECT_EQ(kt::render_screen(c.raw), c.screen) << c.raw;
}

TEST(RunPiped, InputEndsAndOutputsAreApart) {
    // cat ends only when its input closes, and the missing final newline must stay missing.
    auto r = kt::run_piped(sh("cat; echo e >&2"), "line1\nline2");
    EXPECT_TRUE(r.finished);
    EXPECT_EQ(r.out, "line1\nline2");
    EXPECT_EQ(r.err, "e\n");
    auto hung = kt::run_piped(sh("sleep 10"), "", 200);
    EXPECT_FALSE(hung.finished);
}

}  // namespace
