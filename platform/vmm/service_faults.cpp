// The switches that make a named service fail: KAVRIN_VMM_FAIL and the test
// calls of vmm.h.
#include <cstdlib>
#include <string>

#include "platform/vmm/internal.h"

namespace vmm {
namespace {

struct switch_state {
    int nth = 0;    // 0 never, -1 always, N the Nth call counted from arming
    int calls = 0;  // calls since the switch was set
};

switch_state switches[int(Service::COUNT)];
bool env_read = false;

// Calls of a service need counting only while its switch is armed (arming
// starts the count afresh), so the services look further only then.
void update_watch() {
    bool armed = false;
    for (const switch_state& w : switches) armed = armed || w.nth != 0;
    detail::service_watch = !env_read || armed;
}

const char* const names[int(Service::COUNT)] = {
    "_PageReserve",  "_PageCommitPhys", "_LinPageLock",
    "_LinPageUnLock", "_PageFree",      "_CopyPageTable",
    "_CONFIGMG_Call_Enumerator_Function",
};

// Words of KAVRIN_VMM_FAIL: NAME or NAME@N; unknown words are ignored.
void read_env() {
    env_read = true;
    const char* v = std::getenv("KAVRIN_VMM_FAIL");
    std::string list = v ? v : "";
    size_t pos = 0;
    while (pos <= list.size()) {
        size_t comma = list.find(',', pos);
        std::string word = list.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
        int nth = -1;
        size_t at = word.find('@');
        if (at != std::string::npos) {
            nth = std::atoi(word.c_str() + at + 1);
            word.resize(at);
            if (nth <= 0) nth = 0;
        }
        if (!word.empty()) fail_service_named(word, nth);
        if (comma == std::string::npos) break;
        pos = comma + 1;
    }
}

void ensure_env() {
    if (!env_read) read_env();
}

}  // namespace

void fail_service(Service s, int nth) {
    std::lock_guard<std::recursive_mutex> g(detail::lock());
    int i = int(s);
    if (i < 0 || i >= int(Service::COUNT)) return;
    ensure_env();
    switches[i].nth = nth < -1 ? -1 : nth;
    switches[i].calls = 0;
    update_watch();
}

bool fail_service_named(const std::string& name, int nth) {
    for (int i = 0; i < int(Service::COUNT); ++i)
        if (name == names[i]) {
            std::lock_guard<std::recursive_mutex> g(detail::lock());
            ensure_env();  // read_env sets env_read first, so no recursion
            switches[i].nth = nth < -1 ? -1 : nth;
            switches[i].calls = 0;
            update_watch();
            return true;
        }
    return false;
}

namespace detail {

bool service_watch = true;  // the environment is not read yet

bool armed_service_fails(Service s) {
    std::lock_guard<std::recursive_mutex> g(lock());
    ensure_env();
    switch_state& w = switches[int(s)];
    ++w.calls;
    bool fails = false;
    if (w.nth == -1) {
        fails = true;
    } else if (w.nth > 0 && w.calls == w.nth) {
        w.nth = 0;
        fails = true;
    }
    update_watch();
    return fails;
}

#if KAVRIN_TEST_HOOKS
// Tests: every switch off, and KAVRIN_VMM_FAIL read again (reset).
void reset_service_faults() {
    std::lock_guard<std::recursive_mutex> g(lock());
    for (switch_state& w : switches) w = switch_state{};
    read_env();
    update_watch();
}
#endif

}  // namespace detail
}  // namespace vmm
