// Costs of the simulated PC's hot paths: a RAM byte through the bus, one
// configuration read through mechanism #1, a configuration write on a
// machine whose BARs overlap, building the default machine.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/sim/sim.h"

namespace {

void BM_RamByteRead(benchmark::State& state) {
    auto m = sim::build_default_machine();
    sim::Machine& bus = *m;  // through the interface, as the stand-ins call it
    uint32_t addr = 0x100000;
    for (auto _ : state) {
        benchmark::DoNotOptimize(bus.mem_read(addr, 1));
        addr = ((addr + 1) & 0xFFFFF) | 0x100000;
    }
}
BENCHMARK(BM_RamByteRead);

void BM_ConfigRead(benchmark::State& state) {
    auto m = sim::build_default_machine();
    sim::Machine& bus = *m;
    for (auto _ : state) {
        bus.io_write(0xCF8, 0x80000000u | 7 << 11 | 0x08, 4);
        benchmark::DoNotOptimize(bus.io_read(0xCFC, 4));
    }
}
BENCHMARK(BM_ConfigRead);

void BM_ConfigReadBehindBridge(benchmark::State& state) {
    auto m = sim::build_default_machine();
    sim::Machine& bus = *m;
    for (auto _ : state) {
        bus.io_write(0xCF8, 0x80010000u, 4);
        benchmark::DoNotOptimize(bus.io_read(0xCFC, 4));
    }
}
BENCHMARK(BM_ConfigReadBehindBridge);

void config_write(sim::Machine& bus, int dev, int reg, uint32_t value, int width) {
    sim::config_cycle_write(bus, 0, dev << 3, reg, value, width);
}

// Three devices with two memory BARs each, all moved onto device 5's first
// BAR, so five BARs lose the clash; then state.range(0) writes as history.
// The row's cost must not depend on that history.
void BM_ConfigWriteOverlappingBars(benchmark::State& state) {
    std::string error;
    auto m = sim::build_machine("ram 4M\n"
                                "device 0:5.0 plain vendor=0x3333 device=0x0050 bar0=mem:64K bar1=mem:4K\n"
                                "device 0:6.0 plain vendor=0x3333 device=0x0060 bar0=mem:64K bar1=mem:4K\n"
                                "device 0:7.0 plain vendor=0x3333 device=0x0070 bar0=mem:64K bar1=mem:4K\n",
                                "bench.machine", &error);
    if (!m) {
        state.SkipWithError(error.c_str());
        return;
    }
    sim::Machine& bus = *m;
    uint32_t base = sim::config_cycle_read(bus, 0, 5 << 3, 0x10, 4) & ~0xFu;
    for (int dev = 5; dev <= 7; dev++) {
        if (dev != 5) config_write(bus, dev, 0x10, base, 4);
        config_write(bus, dev, 0x14, base + 0x1000, 4);
    }
    for (int64_t i = 0; i < state.range(0); i++) config_write(bus, 6, 0x04, 0x0002, 2);
    for (auto _ : state) config_write(bus, 6, 0x04, 0x0002, 2);
}
BENCHMARK(BM_ConfigWriteOverlappingBars)->Arg(0)->Arg(1000)->Arg(100000);

void BM_BuildDefaultMachine(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(sim::build_default_machine());
}
BENCHMARK(BM_BuildDefaultMachine)->Unit(benchmark::kMillisecond);

}  // namespace
