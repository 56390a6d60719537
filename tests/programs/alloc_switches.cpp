// The allocation switches of the monitor built for the end-to-end fault
// tests: linked with the program's own main, they arm the body's allocator
// hooks and the simulated PC's allocation counters from the environment.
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
//
// The hooks are set while the program's statics are made; the simulated PC's
// counters are armed later, at the first allocation of a store (the first
// start-up step that allocates anything) and at the first character read for
// the first prompt, since the machine itself may not be built before main.
#include <cstdlib>
#include <string>

#include "expr/store_alloc.h"
#include "platform/sim/sim.h"
#include "shell/cmdlin.h"
#include "shell/mon.h"
#include "shell/scan.h"

namespace {

int store_nth = 0, history_nth = 0, repeat_nth = 0;
int store_calls = 0, history_calls = 0, repeat_calls = 0;

// The N of KIND@N in the list, or 0.
int nth_of(const char* kind) {
    const char* v = std::getenv("KAVRIN_FAIL_ALLOC");
    if (v == nullptr) return 0;
    std::string list = std::string(",") + v + ",";
    std::string key = std::string(",") + kind + "@";
    size_t at = list.find(key);
    return at == std::string::npos ? 0 : std::atoi(list.c_str() + at + key.size());
}

void arm(int kind, const char* name) {
    int nth = nth_of(name);
    if (nth > 0) sim::machine().faults().fail_nth_alloc(kind, nth);
}

void* counted(int& calls, int nth, size_t size) {
    return ++calls == nth ? nullptr : std::malloc(size);
}

void* store_fault(size_t size) {
    if (store_calls == 0) {
        arm(sim::ALLOC_DOS_MEMORY, "dosmem");
        arm(sim::ALLOC_HEAP, "heap");
    }
    return counted(store_calls, store_nth, size);
}
void* history_fault(size_t size) { return counted(history_calls, history_nth, size); }
void* repeat_fault(size_t size) { return counted(repeat_calls, repeat_nth, size); }

int16_t first_prompt_getchar() {
    arm(sim::ALLOC_DESCRIPTOR, "descriptor");
    arm(sim::ALLOC_LINEAR, "linear");
    cl_getchar = mon_getchar;
    return mon_getchar();
}

const bool hooks_set = [] {
    store_nth = nth_of("store");
    history_nth = nth_of("history");
    repeat_nth = nth_of("repeat");
    store_alloc = store_fault;
    cl_malloc = history_fault;
    repeat_alloc = repeat_fault;
    cl_getchar = first_prompt_getchar;
    return true;
}();

}  // namespace
