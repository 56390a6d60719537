// Costs of the simulated PC's hot paths: a RAM byte through the bus, one
// configuration read through mechanism #1, building the default machine.
#include <benchmark/benchmark.h>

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

void BM_BuildDefaultMachine(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(sim::build_default_machine());
}
BENCHMARK(BM_BuildDefaultMachine)->Unit(benchmark::kMillisecond);

}  // namespace
