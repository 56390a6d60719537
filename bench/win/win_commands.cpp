// The command rows for the Windows build's body: the same lines and the same
// plain loops as the DOS rows (command_rows.h), on the Windows realization,
// where every window is two driver requests (map and release) and five page
// services.  Its own program: the body links with one realization at a time.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "bench/command_rows.h"
#include "platform/vmm/vmm.h"
#include "platform/win95/win95_test.h"
#include "win/vxd_client.h"

// The driver module from the build directory; its debug lines thrown away.
void start_realization() {
    w95::reset_for_test();
    vxd_reset_for_test();
    vmm::reset();
    vmm::set_debug_log_path("/dev/null");
    setenv("KAVRIN_VXD_DIR", MAPGATE_DIR, 1);
}

namespace {

using rows::command_row;

void BM_WinTable_d_64KiB(benchmark::State& s) {
    command_row(s, rows::DUMP_64KIB, rows::dump_loop, rows::RATIO_LIMIT);
}
void BM_WinTable_c_1MiB(benchmark::State& s) {
    command_row(s, rows::COMPARE_1MIB, rows::compare_loop, rows::RATIO_LIMIT);
}
void BM_WinTable_s_1MiB(benchmark::State& s) {
    command_row(s, rows::SEARCH_1MIB, rows::search_loop, rows::RATIO_LIMIT);
}
void BM_WinTable_f_64KiB(benchmark::State& s) { command_row(s, rows::FILL_64KIB, rows::fill_loop); }
void BM_WinTable_m_64KiB(benchmark::State& s) {
    command_row(s, rows::MOVE_64KIB, rows::move_loop<1>);
}

constexpr int REPS = 15;

BENCHMARK(BM_WinTable_d_64KiB)->UseManualTime()->Iterations(REPS)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WinTable_c_1MiB)->UseManualTime()->Iterations(REPS)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WinTable_s_1MiB)->UseManualTime()->Iterations(REPS)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WinTable_f_64KiB)->UseManualTime()->Iterations(REPS)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WinTable_m_64KiB)->UseManualTime()->Iterations(REPS)->Unit(benchmark::kMillisecond);

}  // namespace
