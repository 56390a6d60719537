// Long runs: memory, ports, registers, the EEPROM and DMA, 100,000 lines of
// them, with the program's memory and open files the same at the end as at
// the start; and an EEPROM file that a kill in the middle of we leaves whole.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/sim/sim.h"
#include "tests/support/pty_session.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

struct Program {
    std::string name, path;
};

std::vector<Program> programs() {
    std::vector<Program> v = {{"kavrin", kt::kavrin_path()}};
    std::string win = kt::kavrinwin_path();
    if (!win.empty() && access(win.c_str(), X_OK) == 0) v.push_back({"kavrinwin", win});
    return v;
}

// A field of /proc/PID/status in KiB (VmRSS, VmHWM), or -1.
long status_kib(pid_t pid, const std::string& field) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    return -1;
}

long open_files(pid_t pid) {
    long n = 0;
    for (auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) (void)e, ++n;
    return n;
}

class LongRun : public testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(dir_.empty()); }
    kt::scratch_dir scratch_{"longrun"};
    const std::string& dir_ = scratch_.path();
};

// Ten kinds of line in turn; every one ends its own windows, so a leak of
// any of them would run the descriptor table or the map records dry long
// before the end, and the last lines would fail.
std::string mixed_file(int lines) {
    static const char* const kinds[] = {
        "e 100000 11 22 33 44",   "db 100000 l 8",      "f 101000 l 100 5a",
        "m 101000 l 100 102000",  "c 101000 l 100 102000", "ob 80 3; ib 80; iw 80",
        "rtr 4; pcr 4",           "re hbuf l 4",        "we hbuf l 1",
        "dma",
    };
    std::string s;
    for (int i = 0; i < lines; ++i) {
        s += kinds[i % 10];
        s += '\n';
        // The first tenth warms the allocators up; memory is compared from here.
        if (i + 1 == lines / 10) s += "echo warmed up\n";
    }
    s += "db 100000 l 4\necho end of the long run\n";
    return s;
}

TEST_F(LongRun, HundredThousandLinesKeepMemoryAndFilesFlat) {
    const int LINES = 100000;
    std::ofstream(dir_ + "/long.mon") << mixed_file(LINES);
    for (const Program& p : programs()) {
        SCOPED_TRACE(p.name);
        kt::pty_session s;
        kt::launch_options o = kt::monitor_options(p.path);
        o.cwd = dir_;
        // Under AddressSanitizer freed blocks wait in a quarantine of up to
        // 256 MiB before they are reused, which would pass for growth; with
        // none the figure is the program's own.  A leak still fails the exit.
        const char* asan = std::getenv("ASAN_OPTIONS");
        o.env_set.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":quarantine_size_mb=0");
        ASSERT_TRUE(s.start(o)) << s.error();
        ASSERT_TRUE(s.expect("&", 10000));
        s.settle(100, 1000);
        pid_t pid = s.program_pid();
        long rss_start = status_kib(pid, "VmRSS"), files_start = open_files(pid);
        auto t0 = std::chrono::steady_clock::now();
        s.skip();
        s.type("read long.mon\r");
        ASSERT_TRUE(s.expect("echo warmed up\n", 300000));
        long rss_warm = status_kib(pid, "VmRSS");
        ASSERT_TRUE(s.expect("echo end of the long run\n", 300000));
        // The nested loop has ended (and closed the file) at the next prompt.
        ASSERT_TRUE(s.expect("&", 10000));
        s.settle(100, 1000);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        long rss_end = status_kib(pid, "VmRSS"), peak = status_kib(pid, "VmHWM");
        long files_end = open_files(pid);
        std::printf("%s: %d lines in %.1f s; RSS %ld KiB at start, %ld KiB after %d lines, %ld KiB at end, "
                    "peak %ld KiB\n",
                    p.name.c_str(), LINES, seconds, rss_start, rss_warm, LINES / 10, rss_end, peak);
        EXPECT_EQ(files_end, files_start);
        // A block left behind per line would be megabytes over 90,000 lines.
        EXPECT_LT(rss_end - rss_warm, 512) << "more than 512 KiB grew after the warm-up";
        EXPECT_LT(rss_end - rss_start, 4096);
        std::string out = s.text();
        // The last display shows the bytes the first kind of line entered.
        EXPECT_NE(out.find("\n00100000 11 22 33 44 "), std::string::npos);
        for (const char* bad : {"Problem in pmiMapPhysToProtPtr", "Error getting", "problem moving",
                                "unable to complete", "ZelkorERR", "Busy timeout"})
            EXPECT_EQ(out.find(bad), std::string::npos) << bad;
        s.type("quit\r");
        std::optional<int> status = s.wait_exit(20000);
        ASSERT_TRUE(status.has_value());
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
    }
}

// The EEPROM file is rewritten whole after every completed word write, so a
// kill at any moment of a long we leaves each word with its old or its new
// value.  Two patterns are written in turn until the kill.
TEST_F(LongRun, KillDuringEepromWriteLeavesEveryWordOldOrNew) {
    std::string machine = sim::default_machine_text();
    size_t at = machine.find("tesselr3 regbase=0x30000000");
    ASSERT_NE(at, std::string::npos);
    machine.insert(machine.find('\n', at), " eeprom_file=board.eep");
    std::ofstream(dir_ + "/machine.txt") << machine;
    for (const Program& p : programs()) {
        SCOPED_TRACE(p.name);
        fs::remove(dir_ + "/board.eep");
        int mixed = 0;  // kills that caught a we half done
        for (int round = 0; round < 3; ++round) {
            kt::pty_session s;
            kt::launch_options o = kt::monitor_options(p.path);
            o.cwd = dir_;
            o.env_set.push_back("KAVRIN_MACHINE=" + dir_ + "/machine.txt");
            ASSERT_TRUE(s.start(o)) << s.error();
            ASSERT_TRUE(s.expect("&", 10000));
            // One whole write first, so that "old" is a pattern too; then a
            // repeat without a count runs until a key, and the kill comes first.
            s.skip();
            s.type("f hbuf l 80 ab; we hbuf l 40\r");
            ASSERT_TRUE(s.expect("&", 10000));
            s.type("[f hbuf l 80 ab; we hbuf l 40; f hbuf l 80 cd; we hbuf l 40] r\r");
            std::this_thread::sleep_for(std::chrono::milliseconds(200 + 150 * round));
            s.send_signal(SIGKILL);
            s.wait_exit(5000);
            std::ifstream f(dir_ + "/board.eep");
            ASSERT_TRUE(f) << "the file exists after the first completed word";
            std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
            std::istringstream words(text);
            std::string w;
            int n = 0;
            std::set<unsigned long> seen;
            while (words >> w) {
                if (w[0] == '#') {  // a comment to the end of the line
                    std::getline(words, w);
                    continue;
                }
                unsigned long v = std::stoul(w, nullptr, 16);
                seen.insert(v);
                EXPECT_TRUE(v == 0xabab || v == 0xcdcd) << "word " << n << ": " << w;
                ++n;
            }
            EXPECT_EQ(n, 64);
            if (seen.size() == 2) ++mixed;
        }
        std::printf("%s: %d of 3 kills came in the middle of a we\n", p.name.c_str(), mixed);
    }
}

}  // namespace
