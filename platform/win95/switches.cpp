// The stand-in's fault switches: KAVRIN_WIN95 is a comma-separated list of
// words (noctrlhandler, noregistry, noheap); tests may set them directly.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "platform/win95/internal.h"
#include "platform/win95/win95_test.h"

namespace {

std::mutex lock;
std::set<std::string>* on_words = nullptr;

std::set<std::string>& words() {
    if (on_words) return *on_words;
    on_words = new std::set<std::string>;  // used by exit-time code: never freed
    const char* v = std::getenv("KAVRIN_WIN95");
    for (const char* p = v ? v : ""; *p;) {
        const char* e = std::strchr(p, ',');
        size_t n = e ? size_t(e - p) : std::strlen(p);
        if (n) on_words->insert(std::string(p, n));
        if (!e) break;
        p = e + 1;
    }
    return *on_words;
}

}  // namespace

namespace w95 {

bool fails(const char* word) {
    std::lock_guard<std::mutex> g(lock);
    return words().count(word) != 0;
}

#if KAVRIN_TEST_HOOKS
void reset_for_test() {
    close_all_handles();
    heap_reset();
    registry_reset();
    std::lock_guard<std::mutex> g(lock);
    words().clear();
}

void set_switch(const char* word, bool on) {
    std::lock_guard<std::mutex> g(lock);
    if (on)
        words().insert(word);
    else
        words().erase(word);
}
#endif

}  // namespace w95
