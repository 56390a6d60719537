// The debug print service: what a driver prints for the kernel debugger is
// appended to a log file, one write per call, so that tests and a user
// watching the file see each line as it comes.  The file is KAVRIN_VXD_LOG,
// else mapgate.log in the user's state directory, never the directory the
// program happens to run in.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/vmm/internal.h"

namespace vmm {
namespace {

std::string* log_path = nullptr;
// The log is the default one in the user's state directory, whose missing
// directories the first line makes.
bool default_path = false;

// $XDG_STATE_HOME/kavrin/mapgate.log, else ~/.local/state/kavrin/mapgate.log
// (a relative XDG_STATE_HOME is ignored, as the base directory rules say).
// Empty, so no log, when there is no home directory either.
std::string state_log_path() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/') return std::string(state) + "/kavrin/mapgate.log";
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
        const passwd* pw = getpwuid(getuid());
        home = pw != nullptr ? pw->pw_dir : nullptr;
    }
    if (home == nullptr || home[0] != '/') return "";
    return std::string(home) + "/.local/state/kavrin/mapgate.log";
}

std::string& path() {
    if (!log_path) {
        const char* e = std::getenv("KAVRIN_VXD_LOG");
        default_path = e == nullptr;
        log_path = new std::string(e ? e : state_log_path());  // used at exit: never freed
    }
    return *log_path;
}

// Makes the directories above the file that do not exist, private to the
// user as state directories are.
void make_parents(const std::string& file) {
    for (size_t at = file.find('/', 1); at != std::string::npos; at = file.find('/', at + 1))
        mkdir(file.substr(0, at).c_str(), 0700);
}

}  // namespace

std::string debug_log_path() {
    std::lock_guard<std::recursive_mutex> g(detail::lock());
    return path();
}

void set_debug_log_path(const std::string& p) {
    std::lock_guard<std::recursive_mutex> g(detail::lock());
    path() = p;
    default_path = false;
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
    FILE* f = std::fopen(path().c_str(), "a");
    if (f == nullptr && errno == ENOENT && default_path) {
        make_parents(path());
        f = std::fopen(path().c_str(), "a");
    }
    if (f != nullptr) {
        std::fputs(text, f);
        std::fclose(f);
    }
}

}  // namespace detail
}  // namespace vmm
