// build/kavrinwin end to end under a pseudo-terminal and on a pipe: the
// same sessions on both programs with the differences the Windows build is
// meant to have, the driver loaded at start and unloaded at exit, the driver
// missing, failing VMM services, and the break keys.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/pty_session.h"
#include "tests/support/scratch_dir.h"

namespace {

std::string read_file(const std::string& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// kavrinwin with its driver log in a directory of its own.
struct win_run {
    kt::scratch_dir scratch{"win"};
    const std::string& dir = scratch.path();
    std::string log() const { return dir + "/mapgate.log"; }
    kt::launch_options options(std::vector<std::string> env = {}) const {
        kt::launch_options opt = kt::monitor_options(kt::kavrinwin_path());
        opt.env_unset.push_back("KAVRIN_VMM_FAIL");
        opt.env_unset.push_back("KAVRIN_WIN95");
        // The test's own settings first; a default only where it gave none.
        std::vector<std::string> set = env;
        set.push_back("KAVRIN_VXD_LOG=" + log());
        set.insert(set.end(), opt.env_set.begin(), opt.env_set.end());
        opt.env_set = set;
        auto given = [&](const std::string& name) {
            for (auto& e : env)
                if (e.rfind(name + "=", 0) == 0) return true;
            return false;
        };
        if (!given("KAVRIN_VXD_DIR")) opt.env_set.push_back("KAVRIN_VXD_DIR=" MAPGATE_DIR);
        opt.cwd = dir;
        return opt;
    }
};

// The output of each line of a script, after the start-up: the text between
// one prompt and the next.
std::vector<std::string> per_line_output(const std::string& out) {
    std::vector<std::string> parts;
    size_t at = out.find('&');
    while (at != std::string::npos) {
        size_t next = out.find('&', at + 1);
        parts.push_back(out.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1));
        at = next;
    }
    return parts;
}

// The same script on both programs: each line's output is the same, except
// where the Windows build is meant to answer otherwise.
TEST(KavrinwinSameAsKavrin, SessionsMatchExceptTheExpectedDifferences) {
    const struct {
        const char* line;
        const char* win_only;  // null: both programs print the same
    } lines[] = {
        {"1234+1", nullptr},
        {"eb 100000 12 34 56 78 9a bc de f0", nullptr},
        {"db 100000 l 8", nullptr},
        {"dw 100000 l 8", nullptr},
        {"dl 100000 l 8", nullptr},
        {"el 100010 11223344", nullptr},
        {"dl 100010 l 4", nullptr},
        {"f 100100 l 20 1 2 3", nullptr},
        {"db 100100 l 20", nullptr},
        {"m 100000 l 8 100200", nullptr},
        {"db 100200 l 8", nullptr},
        {"c 100000 l 8 100200", nullptr},
        {"c 100000 l 8 100100", nullptr},
        {"s 100100 l 20 2 3", nullptr},
        {"ib 80", nullptr},
        {"ob 80 5a", nullptr},
        {"x = 7 * 6", nullptr},
        {"x", nullptr},
        // Shift counts are taken modulo 32 by the 32-bit processor.
        {"1 << 21", "0x00000002"},
        // A window of zero bytes cannot be made.
        {"f 100000 l 0 5", "fill(): Problem in pmiMapPhysToProtPtr()"},
        // The DOS build keeps the base in 16 bits.
        {"base 65552t", "Base must be 16 or less."},
        // The registry's order and the plain device number.
        {"dev", "00:0x0b"},
    };
    std::string script;
    for (const auto& l : lines) script += std::string(l.line) + "\n";
    script += "quit\n";

    win_run w;
    auto dos = kt::run_piped(kt::monitor_options(kt::kavrin_path()), script);
    auto win = kt::run_piped(w.options(), script);
    ASSERT_TRUE(dos.finished && win.finished);
    auto d = per_line_output(dos.out), v = per_line_output(win.out);
    ASSERT_GE(d.size(), std::size(lines)) << dos.out;
    ASSERT_GE(v.size(), std::size(lines)) << win.out;
    for (size_t i = 0; i < std::size(lines); ++i) {
        SCOPED_TRACE(lines[i].line);
        if (!lines[i].win_only) {
            EXPECT_EQ(v[i], d[i]);
        } else {
            EXPECT_NE(v[i], d[i]);
            EXPECT_NE(v[i].find(lines[i].win_only), std::string::npos) << v[i];
        }
    }
}

// The start-up on the default machine: the driver is loaded, the registry is
// listed in the registry's order with plain device numbers, the TesselR3
// board is selected, the host buffer has its physical address; at exit the
// driver is unloaded again.
TEST(KavrinwinStartup, DriverLoadedAtStartAndUnloadedAtExit) {
    win_run w;
    kt::pty_session p;
    ASSERT_TRUE(p.start(w.options())) << p.error();
    auto banner = p.read_until("\n&");
    ASSERT_TRUE(banner) << p.text();
    EXPECT_NE(banner->find("sel logdev bus:dev"), std::string::npos) << *banner;
    EXPECT_NE(banner->find("00:0x0b"), std::string::npos) << *banner;
    EXPECT_EQ(banner->find("00:0x58"), std::string::npos) << *banner;
    EXPECT_NE(banner->find("Host buffer (hbuf) is at PCI address:0x"), std::string::npos);
    EXPECT_EQ(banner->find("error"), std::string::npos) << *banner;
    // The selected line is the maker's first board.
    size_t sel = banner->find("\n *");
    ASSERT_NE(sel, std::string::npos) << *banner;
    EXPECT_NE(banner->substr(sel, 60).find("0x5a4c:"), std::string::npos) << *banner;
    EXPECT_NE(read_file(w.log()).find("mapgate OnSysDynamicDeviceInit() VXD Loaded!\n"),
              std::string::npos);
    // The host buffer is memory the windows reach.
    p.type("eb hbuf 5a a5\r");
    ASSERT_TRUE(p.expect("\n&"));
    p.type("db hbuf l 2\r");
    auto out = p.read_until("\n&");
    ASSERT_TRUE(out) << p.text();
    EXPECT_NE(out->find("5a a5"), std::string::npos) << *out;
    p.type("q\r");
    auto st = p.wait_exit();
    ASSERT_TRUE(st);
    EXPECT_TRUE(WIFEXITED(*st) && WEXITSTATUS(*st) == 0) << *st;
    EXPECT_NE(read_file(w.log()).find("mapgate OnSysDynamicDeviceExit() VXD Unloaded!\n"),
              std::string::npos)
        << read_file(w.log());
}

// Without the module the bridge start-up stops without a word, the ports
// still work, and windows and translations fail with code 0001.
TEST(KavrinwinDriverMissing, StartUpSilentPortsWorkWindowsFail) {
    win_run w;
    kt::scratch_dir empty("novxd");
    kt::launch_options opt = w.options({"KAVRIN_VXD_DIR=" + empty.path()});
    auto r = kt::run_piped(opt, "ol cf8 80000010\nil cf8\ndb 1000 l 1\nquit\n");
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.out.find("sel logdev"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("RegisterDevs()"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Host buffer"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("vxdMapPhysToProtPtr(): error: 0001 mapping phys: 00001000\n"),
              std::string::npos)
        << r.out;
    // The configuration address port holds what was written to it.
    EXPECT_NE(r.out.find("0cf8 80000010"), std::string::npos) << r.out;
}

// A module that is not a whole shared object for this machine (cut short,
// or no object at all) is a missing driver: the same messages, and the
// program ends normally.
TEST(KavrinwinDriverMissing, ABrokenModuleIsAMissingDriver) {
    const char* script = "ol cf8 80000010\nil cf8\ndb 1000 l 1\nquit\n";
    win_run missing;
    kt::scratch_dir empty("novxd");
    auto expected = kt::run_piped(missing.options({"KAVRIN_VXD_DIR=" + empty.path()}), script);
    ASSERT_TRUE(expected.finished);
    std::string module = read_file(MAPGATE_DIR "/MAPGATE.VXD");
    ASSERT_GT(module.size(), 10000u);
    // Modules cut short, a text, and a FIFO (none: its open would wait for a writer).
    const std::vector<std::optional<std::string>> broken_modules = {
        module.substr(0, 1000), module.substr(0, 3000), module.substr(0, 10000),
        module.substr(0, module.size() - 1), std::string("not a module\n"), std::nullopt};
    for (const std::optional<std::string>& broken : broken_modules) {
        SCOPED_TRACE(broken ? std::to_string(broken->size()) + " bytes" : "a FIFO");
        win_run w;
        kt::scratch_dir dir("vxd");
        const std::string at = dir.path() + "/MAPGATE.VXD";
        if (broken) std::ofstream(at, std::ios::binary) << *broken;
        else ASSERT_EQ(mkfifo(at.c_str(), 0644), 0);
        auto r = kt::run_piped(w.options({"KAVRIN_VXD_DIR=" + dir.path()}), script);
        ASSERT_TRUE(r.finished);
        EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.status;
        EXPECT_EQ(r.out, expected.out);
    }
}

// Releases that fail (0005) leave their windows in use; after three of them
// the next window is refused with 0003.  A failing page-table copy makes the
// host buffer's translation fail with 0006 at start-up.
TEST(KavrinwinVmmFailures, FailedReleasesUseUpTheThreeWindows) {
    win_run w;
    auto r = kt::run_piped(w.options({"KAVRIN_VMM_FAIL=_LinPageUnLock"}),
                           "db 100000 l 1\ndb 100000 l 1\ndb 100000 l 1\ndb 100000 l 1\nquit\n");
    ASSERT_TRUE(r.finished);
    size_t n = 0;
    for (size_t at = 0; (at = r.out.find("vxdFreeDesc(): error: 0005: Error freeing physical memory "
                                         "(ZelkorERR_UNMAPERR) unmapping lin: ",
                                         at)) != std::string::npos;
         ++at)
        ++n;
    EXPECT_GE(n, 3u) << r.out;
    EXPECT_NE(r.out.find("vxdMapPhysToProtPtr(): error: 0003 mapping phys: 00100000\n"),
              std::string::npos)
        << r.out;
}

// What the start-up says when a part of the platform refuses; it goes on to
// the prompt each time.
TEST(KavrinwinStartup, RefusalsAreReportedAndTheStartUpGoesOn) {
    const struct {
        const char* env;
        std::vector<const char*> texts;
    } cases[] = {
        {"KAVRIN_VMM_FAIL=_CopyPageTable",
         {"vxdGetPhysicalAddress(): error: 0006: Error reading page table "
          "(ZelkorERR_PAGETABLE) translating lin: ",
          "** WARNING!! InitPci():Memory allocation failed."}},
        {"KAVRIN_WIN95=noheap", {"** WARNING!! InitPci():Memory allocation failed."}},
        {"KAVRIN_WIN95=noregistry", {"RegisterDevs() unable to register any PCI devices\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.env);
        win_run w;
        auto r = kt::run_piped(w.options({c.env}), "1+1\nquit\n");
        ASSERT_TRUE(r.finished);
        for (const char* t : c.texts) EXPECT_NE(r.out.find(t), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("0x00000002"), std::string::npos) << r.out;
        EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.status;
    }
}

// Ctrl+C sets the flag (the line typed next is skipped, the one after runs);
// Ctrl+Break is left to the system, which ends the program, and the driver
// is still unloaded.  The cursor block's keys reach the editor.
TEST(KavrinwinKeys, CtrlCSetsTheFlagCtrlBreakEndsTheProgram) {
    win_run w;
    kt::pty_session p;
    ASSERT_TRUE(p.start(w.options())) << p.error();
    ASSERT_TRUE(p.expect("\n&")) << p.text();
    p.type("\x03");
    p.settle(100);
    ASSERT_TRUE(p.running());
    p.skip();
    p.type("1234+1\r");
    auto skipped = p.read_until("&");
    ASSERT_TRUE(skipped) << p.text();
    EXPECT_EQ(skipped->find("0x00001235"), std::string::npos) << *skipped;
    p.type("1234+1\r");
    ASSERT_TRUE(p.expect("0x00001235\n")) << p.text();
    ASSERT_TRUE(p.expect("&"));
    p.type("\x1b[A\r");  // Up recalls the line
    ASSERT_TRUE(p.expect("0x00001235\n")) << p.text();
    ASSERT_TRUE(p.expect("&"));
    // A break typed ahead of an empty line is used up by that line, though
    // the handler runs on a thread of its own: the line after it runs.
    p.type("\x03\r1+1\r");
    ASSERT_TRUE(p.expect("0x00000002\n")) << p.text();
    ASSERT_TRUE(p.expect("&"));

    p.type("\x1c");
    auto st = p.wait_exit();
    ASSERT_TRUE(st) << p.text();
    EXPECT_TRUE(WIFSIGNALED(*st) && WTERMSIG(*st) == SIGINT) << *st;
    EXPECT_TRUE(p.terminal_cooked());
    EXPECT_NE(read_file(w.log()).find("VXD Unloaded!"), std::string::npos);
}

// Ctrl+Break in the middle of a long compare stops the program's thread
// wherever it is, most likely inside a driver request: the program still
// ends at once, by the break signal, with the terminal put back.
TEST(KavrinwinKeys, CtrlBreakDuringWindowsEndsTheProgramAtOnce) {
    win_run w;
    kt::pty_session p;
    ASSERT_TRUE(p.start(w.options())) << p.error();
    ASSERT_TRUE(p.expect("\n&")) << p.text();
    p.type("c 100000 l 400000 500000\r");  // equal memory: nothing to page
    p.settle(300);
    ASSERT_TRUE(p.running());
    p.type("\x1c");
    auto st = p.wait_exit();
    ASSERT_TRUE(st) << p.text();
    EXPECT_TRUE(WIFSIGNALED(*st) && WTERMSIG(*st) == SIGINT) << *st;
    EXPECT_TRUE(p.terminal_cooked());
}

// Without a console control handler a Ctrl+C ends the program, as the
// system's default handling does; nothing is printed about it.
TEST(KavrinwinKeys, NoHandlerInstalledLeavesCtrlCToTheSystem) {
    win_run w;
    kt::pty_session p;
    ASSERT_TRUE(p.start(w.options({"KAVRIN_WIN95=noctrlhandler"}))) << p.error();
    auto banner = p.read_until("\n&");
    ASSERT_TRUE(banner) << p.text();
    EXPECT_EQ(banner->find("failed"), std::string::npos) << *banner;
    p.type("\x03");
    auto st = p.wait_exit();
    ASSERT_TRUE(st) << p.text();
    EXPECT_TRUE(WIFSIGNALED(*st) && WTERMSIG(*st) == SIGINT) << *st;
}

}  // namespace
