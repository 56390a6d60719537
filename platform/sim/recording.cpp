// The recorder of the process's machine: the simulated clock, the files that
// the environment asks for, and the command lines in front of their cycles.
#include "platform/sim/recording.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>

#include "platform/sim/pci_function.h"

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
    // Written through the recorder's own buffer (record_buffer.h), never
    // through the stream's.
    return f;
}

}  // namespace

Recorder::Recorder(std::unique_ptr<CycleLog> log, std::unique_ptr<WaveDump> wave)
    : log_(std::move(log)), wave_(std::move(wave)) {}

// What a watcher without a call of its own for the two hears.
void Watcher::whole_cycle(const Cycle& c, uint32_t config) {
    cycle_begins();
    cycle(c, config);
}

// The time of the cycle that begins.
inline uint64_t Recorder::begin() {
    const uint64_t now = next_;
    next_ = now + CYCLE_NS;
    return now;
}

// The time of the cycle under way (0 before the first).
inline uint64_t Recorder::now() const { return next_ == 0 ? 0 : next_ - CYCLE_NS; }

inline void Recorder::record(uint64_t now, const Cycle& c, uint32_t config) {
    if (log_) log_->cycle(now, c, config);
    if (wave_) wave_->cycle(now, c, config);
}

void Recorder::cycle_begins() { begin(); }

void Recorder::cycle(const Cycle& c, uint32_t config) { record(now(), c, config); }

[[gnu::noinline]] void Recorder::record_out_of_line(const Cycle& c, uint32_t config, uint64_t now) {
    record(now, c, config);
}

// Most cycles: one call from the machine.  With the cycle log alone, its
// line of most cycles is made in this call, which needs no frame of its
// own: everything else it calls is its last act.  With the waveform dump
// alone, its call is the last act too.
void Recorder::whole_cycle(const Cycle& c, uint32_t config) {
    const uint64_t now = begin();
    if (!wave_) {
        if (log_) log_->cycle(now, c, config);
        return;
    }
    if (!log_) {
        wave_->cycle(now, c, config);
        return;
    }
    record_out_of_line(c, config, now);
}

void Recorder::eeprom_pins(const PciFunction* f, int pins) {
    if (wave_) wave_->pins(now(), f, pins);
}

void Recorder::command_line(const char* text) {
    if (log_) log_->line(text);
}

void Recorder::flush() {
    if (log_) log_->out().flush();
    if (wave_) {
        wave_->finish_pending(next_);
        wave_->out().flush();
    }
    check_files();
}

void Recorder::check_files() {
    if (log_ && log_->out().failed()) {
        std::fprintf(stderr, "KAVRIN_TRACE: writing the cycle log failed (%s): it stops here\n",
                     std::strerror(log_->out().error()));
        std::FILE* f = log_->file();
        log_.reset();  // its buffer leaves the signal handler's table before the file closes
        std::fclose(f);
    }
    if (wave_ && wave_->out().failed()) {
        std::fprintf(stderr, "KAVRIN_WAVE: writing the waveform dump failed (%s): it stops here\n",
                     std::strerror(wave_->out().error()));
        std::FILE* f = wave_->file();
        wave_.reset();
        std::fclose(f);
    }
}

namespace {

// Whether the waveform dump holds the bus: KAVRIN_WAVE_BUS=0 leaves it out.
bool wave_bus() {
    const char* v = std::getenv("KAVRIN_WAVE_BUS");
    if (!v || !*v || std::strcmp(v, "1") == 0) return true;
    if (std::strcmp(v, "0") == 0) return false;
    std::fprintf(stderr, "KAVRIN_WAVE_BUS: '%s' is neither 0 nor 1: the bus is recorded\n", v);
    return true;
}

// Every function with a serial EEPROM, in bus order, with its site.
std::vector<WaveDump::Chip> eeprom_chips(Machine& m) {
    std::vector<WaveDump::Chip> chips;
    for (int bus = 0; bus <= m.last_bus(); ++bus)
        for (int devfn = 0; devfn < 256; ++devfn)
            if (const PciFunction* f = m.function_at(bus, devfn >> 3, devfn & 7))
                if (int pins = f->eeprom_pins(); pins >= 0)
                    chips.push_back(WaveDump::Chip{f, bus << 8 | devfn, pins});
    return chips;
}

}  // namespace

void record_from_environment(Machine& m) {
    std::unique_ptr<CycleLog> log;
    std::unique_ptr<WaveDump> wave;
    const char* dump = std::getenv("KAVRIN_WAVE");
    if (std::FILE* f = open_named("KAVRIN_TRACE", "cycle log")) log = std::make_unique<CycleLog>(f);
    // The same file under another name too (./log, a link): the two
    // writers would overwrite each other's blocks.
    struct stat a, b;
    if (log && dump && *dump && fstat(fileno(log->file()), &a) == 0 && stat(dump, &b) == 0 &&
        a.st_dev == b.st_dev && a.st_ino == b.st_ino) {
        std::fprintf(stderr, "KAVRIN_WAVE: %s is the cycle log's file: no waveform dump\n", dump);
        dump = nullptr;
    }
    if (dump)
        if (std::FILE* f = open_named("KAVRIN_WAVE", "waveform dump"))
            wave = std::make_unique<WaveDump>(f, eeprom_chips(m), wave_bus());
    if (!log && !wave) return;
    // Lives as long as the process's machine.
    auto* r = new Recorder(std::move(log), std::move(wave));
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
