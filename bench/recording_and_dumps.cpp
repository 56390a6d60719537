// What recording costs when it is on, and the start of a large machine.
//
// BM_<Command>Trace_*: the command with the cycle log going to /dev/null,
// timed in turn with the same command unrecorded; x_off is the ratio of the
// medians, within 3x.  BM_<Command>Wave_*: the same with the waveform dump
// (with the bus), within 5x.  The commands: re and we of the EEPROM of the
// selected board, and d of 64 KiB.
//
// BM_LspciDump_1000Functions: an lspci dump of 1,000 functions read into a
// machine description and the machine built and powered on, and
// BM_StartUp_LspciDump_1000Functions: build/kavrin started on that dump and
// ended at its first prompt, timed in turn with the same on the default
// machine; it must start in under 20 ms.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/command_rows.h"
#include "bench/interleaved_pair.h"
#include "bench/program_path.h"
#include "bench/quiet_stdout.h"
#include "bench/run_piped.h"
#include "platform/sim/description.h"
#include "platform/sim/pci_function.h"
#include "platform/sim/recording.h"
#include "platform/sim/sim.h"

namespace {

// A monitor as after start-up on a fresh default machine (the first
// TesselR3 selected, whose EEPROM re and we reach); nothing watches it.
sim::Machine& start_monitor() {
    rows::start_monitor();
    return sim::machine();
}

void run_line(const char* text) {
    quiet_stdout q;
    rows::run_line(text);
}

std::vector<sim::WaveDump::Chip> eeprom_chips(sim::Machine& m) {
    std::vector<sim::WaveDump::Chip> chips;
    for (int bus = 0; bus <= m.last_bus(); ++bus)
        for (int devfn = 0; devfn < 256; ++devfn)
            if (const sim::PciFunction* f = m.function_at(bus, devfn >> 3, devfn & 7))
                if (int pins = f->eeprom_pins(); pins >= 0) chips.push_back({f, bus << 8 | devfn, pins});
    return chips;
}

std::FILE* dev_null() { return std::fopen("/dev/null", "w"); }

// The two sides of a recording row, each a function of its own, so that a
// profile (callgrind's inclusive counts) gives their instructions apart.
[[gnu::noinline]] void run_recorded(sim::Machine& m, sim::Recorder& rec, const char* line) {
    m.watch(&rec);
    run_line(line);
    rec.flush();
    m.watch(nullptr);
}
[[gnu::noinline]] void run_unrecorded(const char* line) { run_line(line); }

// The command recorded and unrecorded in turn; the recorder lives for the
// row, as the program's lives for the process.
void recorded_pair(benchmark::State& state, const char* line, bool wave, double limit) {
    sim::Machine& m = start_monitor();
    std::unique_ptr<sim::CycleLog> log;
    std::unique_ptr<sim::WaveDump> dump;
    if (wave)
        dump = std::make_unique<sim::WaveDump>(dev_null(), eeprom_chips(m), true);
    else
        log = std::make_unique<sim::CycleLog>(dev_null());
    sim::Recorder rec(std::move(log), std::move(dump));
    interleaved_pair pair;
    for (auto _ : state)
        state.SetIterationTime(pair.run([&] { run_recorded(m, rec, line); }, [&] { run_unrecorded(line); }));
    pair.report(state, "off");
    char label[64];
    std::snprintf(label, sizeof label, "%s %gx unrecorded", pair.x_median() <= limit ? "within" : "OVER", limit);
    state.SetLabel(label);
}

constexpr double TRACE_LIMIT = 3, WAVE_LIMIT = 5;
const char* const RE = "re 3000 l 20";
const char* const WE = "we 3000 l 20";
const char* const D_64K = "db 100000 l 10000";

void BM_ReTrace_32Words(benchmark::State& s) { recorded_pair(s, RE, false, TRACE_LIMIT); }
void BM_WeTrace_32Words(benchmark::State& s) { recorded_pair(s, WE, false, TRACE_LIMIT); }
void BM_DTrace_64KiB(benchmark::State& s) { recorded_pair(s, D_64K, false, TRACE_LIMIT); }
void BM_ReWave_32Words(benchmark::State& s) { recorded_pair(s, RE, true, WAVE_LIMIT); }
void BM_WeWave_32Words(benchmark::State& s) { recorded_pair(s, WE, true, WAVE_LIMIT); }
void BM_DWave_64KiB(benchmark::State& s) { recorded_pair(s, D_64K, true, WAVE_LIMIT); }

BENCHMARK(BM_ReTrace_32Words)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WeTrace_32Words)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DTrace_64KiB)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReWave_32Words)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WeWave_32Words)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DWave_64KiB)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

// An lspci -x dump of `count` functions (at most 4 buses of 256): each bus a
// root bus of its own, eight functions a device (function 0 says so in its
// header type), each function with a 64 KiB memory BAR and 64 ports, all
// apart, whose sizes the reader infers from the addresses.
std::string lspci_dump(int count) {
    std::string text;
    char line[128];
    for (int i = 0; i < count; ++i) {
        const int bus = i / 256, dev = (i % 256) / 8, fn = i % 8;
        uint8_t c[64] = {};
        c[0] = 0x34, c[1] = 0x12;                                 // vendor
        c[2] = uint8_t(i), c[3] = uint8_t(i >> 8);                // device
        c[4] = 0x03;                                              // command: io, memory
        c[0x0B] = 0x02;                                           // network
        c[0x0E] = fn == 0 ? 0x80 : 0x00;                          // several functions
        const uint32_t mem = 0xC0000000u + uint32_t(i) * 0x10000, io = 0x1000u + uint32_t(i) * 0x40;
        for (int k = 0; k < 4; ++k) c[0x10 + k] = uint8_t(mem >> (8 * k));
        for (int k = 0; k < 4; ++k) c[0x14 + k] = uint8_t((io | 1) >> (8 * k));
        std::snprintf(line, sizeof line, "%02x:%02x.%x Ethernet controller: Bench device %d\n", bus, dev, fn, i);
        text += line;
        for (int row = 0; row < 64; row += 16) {
            std::snprintf(line, sizeof line, "%02x:", row);
            text += line;
            for (int k = 0; k < 16; ++k) {
                std::snprintf(line, sizeof line, " %02x", c[row + k]);
                text += line;
            }
            text += "\n";
        }
        text += "\n";
    }
    return text;
}

void BM_LspciDump_1000Functions(benchmark::State& state) {
    const std::string text = lspci_dump(1000);
    for (auto _ : state) {
        sim::Description d;
        std::string error;
        if (!sim::parse_lspci_dump(text, "bench.lspci", "", &d, &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        auto m = sim::build_from(d, "bench.lspci", nullptr, &error);
        if (!m) {
            state.SkipWithError(error.c_str());
            return;
        }
        benchmark::DoNotOptimize(m);
    }
}
BENCHMARK(BM_LspciDump_1000Functions)->Unit(benchmark::kMillisecond);

std::string dump_file;
void on_dump() { setenv("KAVRIN_MACHINE", dump_file.c_str(), 1); }
void on_default() { unsetenv("KAVRIN_MACHINE"); }

void BM_StartUp_LspciDump_1000Functions(benchmark::State& state) {
    char tmpl[] = "/tmp/kavrin_bench_dump.XXXXXX";
    int fd = mkstemp(tmpl);
    const std::string text = lspci_dump(1000);
    if (fd < 0 || write(fd, text.data(), text.size()) != ssize_t(text.size())) {
        state.SkipWithError("cannot write the dump");
        return;
    }
    close(fd);
    dump_file = tmpl;
    const std::string kavrin = program_path("KAVRIN_BIN", "kavrin");
    interleaved_pair pair;
    bool failed = false;
    for (auto _ : state) {
        double s = pair.run([&] { return run_piped(kavrin, "q\n", on_dump); },
                            [&] { return run_piped(kavrin, "q\n", on_default); });
        failed |= s < 0;
        state.SetIterationTime(s < 0 ? 0 : s);
    }
    unlink(tmpl);
    if (failed) {
        state.SkipWithError("the program did not start on the dump");
        return;
    }
    pair.report(state, "default");
    state.SetLabel(pair.median_a() < 0.020 ? "under 20 ms" : "OVER 20 ms");
}
BENCHMARK(BM_StartUp_LspciDump_1000Functions)->UseManualTime()->Iterations(21)->Unit(benchmark::kMillisecond);

}  // namespace
