// Shell state reset and output capture for the shell tests.
#include "shell_fixture.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "shell/mon.h"
#include "shell/scan.h"

static char line_buf[256];

std::string run_line(const std::string& text) {
    std::memset(line_buf, 0, sizeof line_buf);
    std::strncpy(line_buf, text.c_str(), sizeof line_buf - 1);
    return capture([] {
        cmd_start_ptr = cmd_ptr = line_buf;
        interp(line_buf + sizeof line_buf);
    });
}

// Keys for kbhit come from a pipe that stays open and empty, so a repeat is
// never cut short by stray input.
static void keyboard_once() {
    static bool done = false;
    if (done) return;
    done = true;
    int fds[2];
    if (pipe(fds) == 0) dup2(fds[0], 0);
}

// Each test starts from fresh, empty stores and the shell defaults, as after
// start-up (the stores free their old areas when made again).
void ShellTest::SetUp() {
    keyboard_once();
    capture([] { mon_start_state(); });
}

void ShellTest::TearDown() {
    capture([] { mon_start_state(); });
}

void ShellFileTest::SetUp() {
    ShellTest::SetUp();
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    old_cwd_ = cwd;
    char tmpl[] = "/tmp/kavrin-shell-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ASSERT_EQ(chdir(dir_.c_str()), 0);
}

void ShellFileTest::TearDown() {
    if (!old_cwd_.empty()) {
        EXPECT_EQ(chdir(old_cwd_.c_str()), 0);
    }
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
    ShellTest::TearDown();
}

void write_file(const std::string& name, const std::string& text) {
    std::ofstream f(name, std::ios::binary);
    f << text;
}

std::string read_whole(const std::string& name) {
    std::ifstream f(name, std::ios::binary);
    if (!f) return "<missing>";
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}
