// What the simulated PC records for a person to read: the cycle log
// (KAVRIN_TRACE=FILE), one text line per bus cycle with the command line
// that made it.  docs/machine.md describes the format.
//
// Time is simulated: every bus cycle lasts one clock of a 33.33 MHz PCI bus
// (30 ns), cycle n (from 0) begins at 30 * n ns, and what a cycle sets off
// (an EEPROM pin change, a DMA engine's cycles after it) happens at that
// cycle's time.  Waiting for a person takes no simulated time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/sim/sim.h"

namespace sim {

constexpr uint64_t CYCLE_NS = 30;

// The text log.  Each cycle is "TIME SPACE DIR BITS ADDRESS VALUE"; each
// command line is "# TEXT" in front of its cycles; "## " lines explain.
class CycleLog {
public:
    explicit CycleLog(std::FILE* f);
    void line(const char* text);
    void cycle(uint64_t ns, const Cycle& c, uint32_t config);
    std::FILE* file() const { return f_; }

private:
    std::FILE* f_;
};

// The process machine's watcher: the simulated clock and the files.
class Recorder final : public Watcher {
public:
    explicit Recorder(std::unique_ptr<CycleLog> log);
    void cycle_begins() override;
    void cycle(const Cycle& c, uint32_t config) override;
    void eeprom_pins(const PciFunction* f, int pins) override;
    void command_line(const char* text) override;
    void flush() override;

private:
    // A write error ends that file's recording with one line.
    void check_log();

    std::unique_ptr<CycleLog> log_;
    uint64_t now_ = 0, next_ = 0;
};

// Reads KAVRIN_TRACE, KAVRIN_WAVE and KAVRIN_WAVE_BUS and, when a file is
// asked for, watches m for the rest of the process.  A file that cannot be
// written, or a bad setting, gives one line on standard error, and the
// program runs on without that file.
void record_from_environment(Machine& m);

}  // namespace sim
