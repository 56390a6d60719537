// The debug print service: what a driver prints for the kernel debugger is
// appended to a log file, one write per call, so that tests and a user
// watching the file see each line as it comes.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/vmm/internal.h"

namespace vmm {
namespace {

std::string* log_path = nullptr;

std::string& path() {
    if (!log_path) {
        const char* e = std::getenv("KAVRIN_VXD_LOG");
        log_path = new std::string(e ? e : "mapgate.log");  // used at exit: never freed
    }
    return *log_path;
}

}  // namespace

std::string debug_log_path() {
    std::lock_guard<std::recursive_mutex> g(detail::lock());
    return path();
}

void set_debug_log_path(const std::string& p) {
    std::lock_guard<std::recursive_mutex> g(detail::lock());
    path() = p;
}

namespace detail {

void debug_printf(const char* format, ...) {
    if (!format) return;
    char text[1024];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    std::lock_guard<std::recursive_mutex> g(lock());
    if (path().empty()) return;
    if (FILE* f = std::fopen(path().c_str(), "a")) {
        std::fputs(text, f);
        std::fclose(f);
    }
}

}  // namespace detail
}  // namespace vmm
