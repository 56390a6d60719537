#include "fuzz/monitor_harness.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "hw/hw.h"
#include "pci/pci.h"
#include "platform/dos16m/dos16m_test.h"
#include "platform/sim/sim.h"
#include "shell/mon.h"
#include "shell/scan.h"

namespace fuzz {

static std::string the_work_dir;
constexpr int BREAK_AFTER_USEC = 250000;

void init_process() {
    static bool done = false;
    if (done) return;
    done = true;
    int null_in = open("/dev/null", O_RDONLY);
    if (null_in >= 0) {
        dup2(null_in, 0);
        close(null_in);
    }
    // KAVRIN_FUZZ_SHOW keeps the monitor's output, to look at one input.
    std::fflush(stdout);
    int null_out = std::getenv("KAVRIN_FUZZ_SHOW") ? -1 : open("/dev/null", O_WRONLY);
    if (null_out >= 0) {
        dup2(null_out, 1);
        close(null_out);
    }
    static char dir[] = "/tmp/kavrin-fuzz-XXXXXX";
    if (mkdtemp(dir) == nullptr) std::abort();
    the_work_dir = dir;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(the_work_dir, ignored);
    });
}

const std::string& work_dir() { return the_work_dir; }

in_work_dir::in_work_dir() {
    char* cwd = getcwd(nullptr, 0);
    if (cwd != nullptr) old_ = cwd;
    std::free(cwd);
    if (chdir(the_work_dir.c_str()) != 0) std::abort();
}

in_work_dir::~in_work_dir() {
    if (!old_.empty() && chdir(old_.c_str()) != 0) std::abort();
}

void start_monitor() {
    sim::set_machine(sim::build_default_machine());
    dos16m_test::reset();
    mon_start_state();
    InitPci();
}

void stop_monitor() {
    AtExit();
    mon_start_state();
    std::fflush(stdout);
}

std::vector<std::string> split_lines(const uint8_t* data, size_t size) {
    std::vector<std::string> lines(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\n') lines.emplace_back();
        else if (lines.back().size() < 255) lines.back() += static_cast<char>(data[i]);
    }
    return lines;
}

bool line_allowed(const std::string& line) {
    static const char* const banned[] = {"wait", "read", "save", "monWait"};
    bool defines = line.find("define") != std::string::npos;
    int repeats = 0;
    std::string word;
    for (size_t i = 0; i <= line.size(); ++i) {
        char c = i < line.size() ? line[i] : '\0';
        if (c != '\0' && !isdelim(static_cast<unsigned char>(c))) {
            word += c;
            continue;
        }
        if (word == "r") {
            bool small = i + 3 < line.size() && line[i] == ' ' && (line[i + 1] == '2' || line[i + 1] == '3') &&
                         line[i + 2] == ';';
            if (defines || ++repeats > 3 || !small) return false;
        }
        for (const char* b : banned)
            if (word == b) return false;
        word.clear();
    }
    return true;
}

// A person at the keyboard would break a listing that runs on and on (the
// keyboard here has ended, so no key stops it): after a quarter second of CPU
// time on one line the break flag is set, as the break key does, and again every
// tenth of a second (a nested command loop clears it after each file line).  libFuzzer's own
// -timeout uses SIGALRM; this uses the virtual timer.
static void press_break(int) { cntrlCFlag = 1; }

static void arm_break(bool on) {
    static bool installed = false;
    if (!installed) {
        installed = true;
        struct sigaction sa = {};
        sa.sa_handler = press_break;
        sigaction(SIGVTALRM, &sa, nullptr);
    }
    itimerval t = {};
    t.it_value.tv_usec = on ? BREAK_AFTER_USEC : 0;
    t.it_interval.tv_usec = on ? 100000 : 0;
    setitimer(ITIMER_VIRTUAL, &t, nullptr);
}

void run_line(const std::string& line) {
    static char buf[256];
    std::memset(buf, 0, sizeof buf);
    std::memcpy(buf, line.data(), line.size() < 255 ? line.size() : 255);
    cmd_start_ptr = cmd_ptr = buf;
    arm_break(true);
    interp(buf + sizeof buf);
    arm_break(false);
    // q and quit only end the loop the line came from; the next line of the
    // input is a new line at the prompt.
    quit_flag = 0;
    cntrlCFlag = 0;
}

}  // namespace fuzz
