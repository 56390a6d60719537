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
    // Written as the program runs, in blocks, not a line at a time.
    std::setvbuf(f, nullptr, _IOFBF, 1 << 16);
    return f;
}

}  // namespace

Recorder::Recorder(std::unique_ptr<CycleLog> log, std::unique_ptr<WaveDump> wave)
    : log_(std::move(log)), wave_(std::move(wave)) {}

void Recorder::cycle_begins() {
    now_ = next_;
    next_ += CYCLE_NS;
}

void Recorder::cycle(const Cycle& c, uint32_t config) {
    if (log_) log_->cycle(now_, c, config);
    if (wave_) wave_->cycle(now_, c, config);
}

void Recorder::eeprom_pins(const PciFunction* f, int pins) {
    if (wave_) wave_->pins(now_, f, pins);
}

void Recorder::command_line(const char* text) {
    if (log_) log_->line(text);
}

void Recorder::flush() {
    // A flush after a failed write tries the rest again, and its errno says
    // why the file cannot be written.
    int log_error = 0, wave_error = 0;
    if (log_ && std::fflush(log_->file()) != 0) log_error = errno;
    if (wave_) {
        wave_->finish_pending(next_);
        if (std::fflush(wave_->file()) != 0) wave_error = errno;
    }
    check_files(log_error, wave_error);
}

void Recorder::check_files(int log_error, int wave_error) {
    if (log_ && std::ferror(log_->file())) {
        std::fprintf(stderr, "KAVRIN_TRACE: writing the cycle log failed (%s): it stops here\n",
                     std::strerror(log_error != 0 ? log_error : EIO));
        std::fclose(log_->file());
        log_.reset();
    }
    if (wave_ && std::ferror(wave_->file())) {
        std::fprintf(stderr, "KAVRIN_WAVE: writing the waveform dump failed (%s): it stops here\n",
                     std::strerror(wave_error != 0 ? wave_error : EIO));
        std::fclose(wave_->file());
        wave_.reset();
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
