// The recorder of the process's machine: the simulated clock, the files that
// the environment asks for, and the command lines in front of their cycles.
#include "platform/sim/recording.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace sim {

namespace {

Recorder* the_recorder = nullptr;

void flush_at_exit() {
    if (the_recorder) the_recorder->flush();
}

// The file a variable names, opened for writing; null (after one line on
// standard error) when it cannot be, and null without a word when the
// variable is unset or empty.
std::FILE* open_named(const char* variable, const char* what) {
    const char* path = std::getenv(variable);
    if (!path || !*path) return nullptr;
    std::FILE* f = std::fopen(path, "w");
    if (!f) {
        std::fprintf(stderr, "%s: cannot write %s (%s): no %s\n", variable, path,
                     std::strerror(errno), what);
        return nullptr;
    }
    // Written as the program runs, in blocks, not a line at a time.
    std::setvbuf(f, nullptr, _IOFBF, 1 << 16);
    return f;
}

}  // namespace

Recorder::Recorder(std::unique_ptr<CycleLog> log) : log_(std::move(log)) {}

void Recorder::cycle_begins() {
    now_ = next_;
    next_ += CYCLE_NS;
}

void Recorder::cycle(const Cycle& c, uint32_t config) {
    if (log_) log_->cycle(now_, c, config);
}

void Recorder::eeprom_pins(const PciFunction*, int) {}

void Recorder::command_line(const char* text) {
    if (log_) log_->line(text);
}

void Recorder::flush() {
    if (log_) {
        std::fflush(log_->file());
        check_log();
    }
}

void Recorder::check_log() {
    if (!std::ferror(log_->file())) return;
    std::fprintf(stderr, "KAVRIN_TRACE: writing the cycle log failed: it stops here\n");
    std::fclose(log_->file());
    log_.reset();
}

void record_from_environment(Machine& m) {
    std::unique_ptr<CycleLog> log;
    if (std::FILE* f = open_named("KAVRIN_TRACE", "cycle log")) log = std::make_unique<CycleLog>(f);
    if (!log) return;
    auto* r = new Recorder(std::move(log));  // lives as long as the process's machine
    // The cycles before the first line read: start-up, then the line that
    // MON holds, which the program runs before its first prompt.
    const char* mon = std::getenv("MON");
    std::string first = "(start-up";
    first += mon && *mon ? std::string(", then MON) ") + mon : std::string(")");
    r->command_line(first.c_str());
    the_recorder = r;
    std::atexit(flush_at_exit);
    m.watch(r);
}

void note_input_line(const char* line) {
    if (!installed_machine) return;
    Watcher* w = installed_machine->watcher();
    if (!w) return;
    if (line)
        w->command_line(line);
    else
        w->flush();
}

}  // namespace sim
