// kavrinlx under a pseudo-terminal on the fake tree: the break keys set the
// flag and the program goes on, and it leaves the terminal as it found it.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "tests/lx/fake_tree.h"
#include "tests/support/break_checks.h"
#include "tests/support/pty_session.h"

namespace {

using program_break_test = lx_test;

// The line typed after a break is not run, because the flag is still set
// when it starts; the command loop clears it after that line.
TEST_F(program_break_test, BreakKeysSetTheFlagAndTheProgramGoesOn) {
    kt::launch_options opt = kt::monitor_options(KAVRINLX_PATH);
    opt.env_set.push_back("KAVRIN_DEVMEM=" + devmem());
    opt.env_set.push_back("KAVRIN_SYSFS=" + sysfs());
    opt.env_set.push_back("KAVRIN_PAGEMAP=" + pagemap());
    kt::pty_session p;
    ASSERT_TRUE(p.start(opt)) << p.error();
    ASSERT_TRUE(p.expect("&")) << p.text();
    for (const char* key : {"\x03", "\x1c"}) {  // Ctrl+C; Ctrl+\ for Ctrl+Break
        SCOPED_TRACE(int(key[0]));
        ASSERT_NO_FATAL_FAILURE(kt::expect_break_skips_next_line(p, key));
    }
    p.type("q\r");
    auto st = p.wait_exit();
    ASSERT_TRUE(st.has_value());
    EXPECT_TRUE(WIFEXITED(*st)) << *st;
    EXPECT_TRUE(p.terminal_cooked());
}

}  // namespace
