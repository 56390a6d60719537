// The cycle log and the waveform dump of a representative session (every
// cycle kind, a command line that holds a line end, EEPROM pins with chip
// select falling late) byte for byte against files recorded from an
// earlier build, and a program killed in the middle of a command: its cycle
// log still ends with a whole line.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/platform/sim/recording_fixture.h"

namespace {

using kt_rec::slurp;

class RecordingGolden : public kt_rec::Recording {};

const std::string GOLDEN = RECORDING_GOLDEN_DIR;
const char* const MON = "MON=eb 1000 1\neb 1001 2";

TEST_P(RecordingGolden, SessionFilesAreByteForByteTheRecordedOnes) {
    const std::string log = dir_ + "/cycles.log", wave = dir_ + "/bus.vcd";
    auto r = run(slurp(GOLDEN + "/script.txt"), {"KAVRIN_TRACE=" + log, "KAVRIN_WAVE=" + wave, MON});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string name = GetParam().name;
    // EXPECT_TRUE: a mismatch of 100 KiB files is not worth printing.
    EXPECT_TRUE(slurp(log) == slurp(GOLDEN + "/" + name + ".log")) << "cycle log differs: " << log;
    EXPECT_TRUE(slurp(wave) == slurp(GOLDEN + "/" + name + ".vcd")) << "waveform dump differs: " << wave;
}

// A compare of 1 MiB writes some 60 MB of log: the kill lands while most of
// it is still to come.
TEST_P(RecordingGolden, KilledMidCommandTheLogEndsWithAWholeLine) {
    const std::string log = dir_ + "/cycles.log";
    kt::pty_session p;
    kt::launch_options o = kt::monitor_options(GetParam().path);
    o.cwd = dir_;
    o.env_set.push_back("KAVRIN_TRACE=" + log);
    ASSERT_TRUE(p.start(o)) << p.error();
    ASSERT_TRUE(p.expect("&")) << p.text();
    p.type("c 100000 l 100000 200000\r");
    struct stat st{};
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((stat(log.c_str(), &st) != 0 || st.st_size < 200000) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_GE(st.st_size, 200000);
    p.send_signal(SIGTERM);
    auto status = p.wait_exit(10000);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM) << *status;
    const std::string text = slurp(log);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    EXPECT_NE(text.find("# c 100000 l 100000 200000\n"), std::string::npos);
    // The last line is a whole cycle of the compare.
    const size_t last = text.rfind('\n', text.size() - 2) + 1;
    const std::string line = text.substr(last);
    EXPECT_NE(line.find(" mem r 8 00"), std::string::npos) << line;
    EXPECT_TRUE(line.size() >= 4 && line.compare(line.size() - 4, 4, " 00\n") == 0) << line;
}

INSTANTIATE_TEST_SUITE_P(Programs, RecordingGolden, testing::ValuesIn(kt_rec::programs()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
