// kavrinlx's own cost per element: the compare and search commands over
// 1 MiB run by the monitor body on the Linux realization, against a file
// standing in for physical memory (reached, as /dev/mem would be, through a
// shared mapping), timed in turn with a plain loop that makes the same
// volatile byte loads through a mapping of the same file.  The counters
// "ns_per_element" (of the least times) and "ns_per_element_median" are the
// command's time less the loop's, per element (a compared pair, a search
// position), by the thread's CPU clock: on a machine busy enough to take the
// core away, the time spent waiting for it is not the monitor's.  Both must
// stay under 20 ns, a 25th of one uncached PCI read, or the program ends with
// status 1.  The same figures by the wall clock are shown beside them
// ("_wall").
//
// Its own program, with its own main(): the body cannot be linked with two
// realizations at once.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "bench/interleaved_pair.h"
#include "bench/quiet_stdout.h"
#include "hw/hw.h"
#include "lx/lx.h"
#include "pci/pci.h"
#include "shell/cmdlin.h"
#include "shell/mon.h"
#include "shell/scan.h"

namespace {

using clock_type = std::chrono::steady_clock;

// One side's time by both clocks, in seconds.
struct two_clocks {
    double wall, cpu;
};

double thread_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

template <typename F>
two_clocks time_both(F&& f) {
    const double c0 = thread_cpu_seconds();
    const auto t0 = clock_type::now();
    f();
    const double wall = std::chrono::duration<double>(clock_type::now() - t0).count();
    return two_clocks{wall, thread_cpu_seconds() - c0};
}

constexpr uint32_t AREA = 0x100000;       // compared and searched: 1 MiB
constexpr uint32_t SRC = 0x100000, DST = 0x200000;
constexpr size_t MEM_SIZE = 0x300000;
constexpr uint64_t ARENA_FRAME = 0x40000;  // the host memory at 1 GiB
constexpr size_t ARENA_PAGES = 512;
constexpr uint64_t PRESENT = uint64_t(1) << 63;
constexpr double LIMIT_NS = 20;
bool over_limit = false;

using quiet = quiet_stdout;

int not_a_terminal() { return 0; }

void write_at(const std::string& path, const void* data, size_t len, off_t off) {
    int fd = open(path.c_str(), O_RDWR | O_CREAT, 0600);
    if (fd < 0 || pwrite(fd, data, len, off) != ssize_t(len)) std::perror(path.c_str());
    if (fd >= 0) close(fd);
}

// A temporary machine: one PCI function (the bus is there), the memory file
// (zeros: nothing differs, nothing is found) and a page map that gives the
// host memory frames of its own, so that the search list has an address.
struct fake_machine {
    std::string dir;
    fake_machine() {
        char tmpl[] = "/tmp/kavrinlx_bench.XXXXXX";
        dir = mkdtemp(tmpl) ? tmpl : "/tmp";
        std::filesystem::create_directories(dir + "/sys/bus/pci/devices/0000:00:00.0");
        uint8_t cfg[256] = {0x86, 0x80, 0x37, 0x12};
        write_at(dir + "/sys/bus/pci/devices/0000:00:00.0/config", cfg, sizeof cfg, 0);
        write_at(dir + "/mem", "", 0, 0);
        if (truncate((dir + "/mem").c_str(), off_t(MEM_SIZE)) != 0) std::perror("truncate");
        setenv("KAVRIN_DEVMEM", (dir + "/mem").c_str(), 1);
        setenv("KAVRIN_SYSFS", (dir + "/sys").c_str(), 1);
        setenv("KAVRIN_PAGEMAP", (dir + "/pagemap").c_str(), 1);
        lx_reset_for_test();
        // The arena is kept by the reset: its address is known before the
        // page map is written.
        void* probe;
        {
            quiet q;
            probe = pmiAllocMem(0x10000);
        }
        pmiFreeMem(probe);
        lx_reset_for_test();
        const uint64_t vpage = reinterpret_cast<uintptr_t>(probe) / 4096;
        for (size_t i = 0; i < ARENA_PAGES; ++i) {
            uint64_t e = PRESENT | (ARENA_FRAME + i);
            write_at(dir + "/pagemap", &e, sizeof e, off_t((vpage + i) * 8));
        }
    }
    ~fake_machine() { std::filesystem::remove_all(dir); }
};

fake_machine& machine() {
    static fake_machine m;
    static bool started = false;
    if (!started) {
        started = true;
        quiet q;
        cl_is_terminal = not_a_terminal;
        mon_start_state();
        InitPci();
    }
    return m;
}

two_clocks run_line(const char* text) {
    static char line[256];
    std::memset(line, 0, sizeof line);
    std::strncpy(line, text, sizeof line - 1);
    quiet q;
    two_clocks t = time_both([] {
        cmd_start_ptr = cmd_ptr = line;
        interp(line + sizeof line);
    });
    quit_flag = 0;
    cntrlCFlag = 0;
    return t;
}

// The memory file mapped as the /dev/mem route maps it.
volatile uint8_t* map_memory(const fake_machine& m) {
    int fd = open((m.dir + "/mem").c_str(), O_RDWR | O_SYNC);
    void* p = mmap(nullptr, MEM_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    return p == MAP_FAILED ? nullptr : static_cast<volatile uint8_t*>(p);
}

// The loops: the bytes the commands read, in the commands' order.
void compare_loop(volatile uint8_t* mem) {
    uint32_t differ = 0;
    for (uint32_t i = 0; i < AREA; ++i) differ += mem[SRC + i] != mem[DST + i];
    benchmark::DoNotOptimize(differ);
}

void search_loop(volatile uint8_t* mem, const uint8_t* list, uint32_t len) {
    uint32_t found = 0;
    const uint8_t first = list[0];
    for (uint32_t p = 0; p + len <= AREA; ++p) {
        if (mem[SRC + p] != first) continue;
        uint32_t k = 1;
        while (k < len && mem[SRC + p + k] == list[k]) ++k;
        found += k == len;
    }
    benchmark::DoNotOptimize(found);
}

template <typename Loop>
void measure(benchmark::State& state, const char* line, double elements, Loop loop) {
    fake_machine& m = machine();
    volatile uint8_t* mem = map_memory(m);
    if (mem == nullptr) {
        state.SkipWithError("cannot map the memory file");
        return;
    }
    // Command and loop in turn, the order swapped every repetition, each
    // timed by both clocks.
    interleaved_pair cpu, wall;
    bool command_first = true;
    for (auto _ : state) {
        two_clocks c{}, l{};
        if (command_first) {
            c = run_line(line);
            l = time_both([&] { loop(mem); });
        } else {
            l = time_both([&] { loop(mem); });
            c = run_line(line);
        }
        command_first = !command_first;
        cpu.add(c.cpu, l.cpu);
        wall.add(c.wall, l.wall);
        state.SetIterationTime(c.wall);
    }
    munmap(const_cast<uint8_t*>(mem), MEM_SIZE);
    wall.report(state, "loop");
    const double least = (cpu.least_a() - cpu.least_b()) / elements * 1e9;
    const double median = (cpu.median_a() - cpu.median_b()) / elements * 1e9;
    state.counters["ns_per_element"] = least;
    state.counters["ns_per_element_median"] = median;
    state.counters["ns_per_element_wall"] = (wall.least_a() - wall.least_b()) / elements * 1e9;
    state.counters["ns_per_element_wall_median"] =
        (wall.median_a() - wall.median_b()) / elements * 1e9;
    const bool over = least >= LIMIT_NS || median >= LIMIT_NS;
    over_limit |= over;
    state.SetLabel(over ? "OVER 20 ns per element" : "under 20 ns per element");
}

void BM_Kavrinlx_Compare_1MiB(benchmark::State& s) {
    measure(s, "c 100000 l 100000 200000", AREA, compare_loop);
}

void BM_Kavrinlx_Search_1MiB(benchmark::State& s) {
    static const uint8_t list[] = {1, 2, 3};
    measure(s, "s 100000 l 100000 1 2 3", AREA - 2,
            [](volatile uint8_t* mem) { return search_loop(mem, list, 3); });
}

// KAVRIN_BENCH_REPS: repetitions of each side (1 for a look under callgrind).
int repetitions() {
    const char* v = std::getenv("KAVRIN_BENCH_REPS");
    return v && std::atoi(v) > 0 ? std::atoi(v) : 15;
}

BENCHMARK(BM_Kavrinlx_Compare_1MiB)->UseManualTime()->Iterations(repetitions())->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Kavrinlx_Search_1MiB)->UseManualTime()->Iterations(repetitions())->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return over_limit ? 1 : 0;
}
