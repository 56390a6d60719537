// The monitor with allocation faults switched on from the environment, for
// the end-to-end fault tests: the same start-up and command loop as the
// program's own main, with the body's allocator hooks and the simulated PC's
// allocation counters armed first.
//
// KAVRIN_FAIL_ALLOC is a comma-separated list of KIND@N: the Nth allocation
// of that kind fails.
//   store@N       the stores' fixed areas (1 the variable buffer, 2 and 3
//                 the macro areas), counted from start-up
//   history@N     the history ring (the first line saved makes it)
//   repeat@N      the repeat command's copy
//   dosmem@N      DOS memory (the DOS build's host buffer), from start-up
//   heap@N        the Windows stand-in's heap (the Windows build's host
//                 buffer and map records), from start-up
//   descriptor@N  protected-mode descriptors, counted from the first prompt
//   linear@N      page reservations (the driver's windows), from the first prompt
#include <cstdlib>
#include <cstring>
#include <string>

#include "expr/store_alloc.h"
#include "hw/hw.h"
#include "platform/sim/sim.h"
#include "shell/cmdlin.h"
#include "shell/mon.h"

namespace {

int store_nth = 0, history_nth = 0, repeat_nth = 0;
int store_calls = 0, history_calls = 0, repeat_calls = 0;

void* counted(int& calls, int nth, size_t size) {
    return ++calls == nth ? nullptr : std::malloc(size);
}
void* store_fault(size_t size) { return counted(store_calls, store_nth, size); }
void* history_fault(size_t size) { return counted(history_calls, history_nth, size); }
void* repeat_fault(size_t size) { return counted(repeat_calls, repeat_nth, size); }

// The N of KIND@N in the list, or 0.
int nth_of(const char* kind) {
    const char* v = std::getenv("KAVRIN_FAIL_ALLOC");
    if (v == nullptr) return 0;
    std::string list = std::string(",") + v + ",";
    std::string key = std::string(",") + kind + "@";
    size_t at = list.find(key);
    return at == std::string::npos ? 0 : std::atoi(list.c_str() + at + key.size());
}

void arm(int kind, int nth) {
    if (nth > 0) sim::machine().faults().fail_nth_alloc(kind, nth);
}

}  // namespace

int main() {
    store_nth = nth_of("store");
    history_nth = nth_of("history");
    repeat_nth = nth_of("repeat");
    store_alloc = store_fault;
    cl_malloc = history_fault;
    repeat_alloc = repeat_fault;
    arm(sim::ALLOC_DOS_MEMORY, nth_of("dosmem"));
    arm(sim::ALLOC_HEAP, nth_of("heap"));

    mon_banner();
    init_mon();
    arm(sim::ALLOC_DESCRIPTOR, nth_of("descriptor"));
    arm(sim::ALLOC_LINEAR, nth_of("linear"));
    char* env = std::getenv("MON");
    if (env != nullptr) {
        cmd_start_ptr = cmd_ptr = env;
        interp(nullptr);
        cntrlCFlag = 0;
    }
    mon();
    return 0;
}
