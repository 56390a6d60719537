// The whole cycle log and the whole output of a script of the memory and
// EEPROM commands, against the recording of them kept in trace_golden/:
// faster paths through the windows, the per-element calls and the output
// must leave every cycle (address, width, value, order, time) and every
// character where it was.  A deliberate change of cycles or output is
// recorded anew with the program itself:
//     KAVRIN_TRACE=trace_golden/kavrin.log build/kavrin < trace_golden/script.txt > trace_golden/kavrin.out
// (and the same for kavrinwin), with MON and KAVRIN_MACHINE unset.
#include <gtest/gtest.h>

#include <string>

#include "tests/platform/sim/recording_fixture.h"

namespace {

using kt_rec::Recording;
using kt_rec::slurp;

const std::string GOLDEN = TRACE_GOLDEN_DIR;

TEST_P(Recording, ScriptMakesTheRecordedCyclesAndOutput) {
    const std::string script = slurp(GOLDEN + "/script.txt");
    ASSERT_FALSE(script.empty());
    auto r = run(script, {"KAVRIN_TRACE=" + dir_ + "/cycles.log"});
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.err, "");
    const std::string want_log = slurp(GOLDEN + "/" + GetParam().name + ".log");
    const std::string got_log = slurp(dir_ + "/cycles.log");
    ASSERT_FALSE(want_log.empty());
    // Where they part, not two files of thousands of lines.
    size_t at = 0;
    while (at < want_log.size() && at < got_log.size() && want_log[at] == got_log[at]) ++at;
    const size_t line_start = want_log.rfind('\n', at == 0 ? 0 : at - 1);
    const size_t from = line_start == std::string::npos ? 0 : line_start + 1;
    EXPECT_EQ(got_log.size(), want_log.size());
    EXPECT_EQ(got_log.substr(from, 200), want_log.substr(from, 200)) << "at byte " << at;
    EXPECT_EQ(r.out, slurp(GOLDEN + "/" + GetParam().name + ".out"));
}

}  // namespace
