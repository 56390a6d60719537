// Inside the virtual machine: kavrinlx's own cost per element of c and s
// over the ivshmem memory, beside plain loops making the same volatile byte
// loads through a mapping of the same BAR (its sysfs resource file), in the
// same run.  Software emulation makes both slow, the monitor more so: the
// figures are reported, not judged.
//   vm_speed KAVRINLX RESOURCE_FILE BAR_ADDRESS
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/run_piped.h"

namespace {

using clock_type = std::chrono::steady_clock;
constexpr uint32_t AREA = 0x100000;
constexpr uint32_t HALF = AREA / 2;  // compared: the first half with the second
constexpr int RUNS = 3;

double seconds_since(clock_type::time_point t0) {
    return std::chrono::duration<double>(clock_type::now() - t0).count();
}


double least_run(const char* program, const std::string& input) {
    double least = -1;
    for (int i = 0; i < RUNS; ++i) {
        double s = run_piped(program, input);
        if (s >= 0 && (least < 0 || s < least)) least = s;
    }
    return least;
}

template <typename Loop>
double least_loop(Loop loop) {
    double least = -1;
    for (int i = 0; i < RUNS; ++i) {
        auto t0 = clock_type::now();
        loop();
        double s = seconds_since(t0);
        if (least < 0 || s < least) least = s;
    }
    return least;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: vm_speed KAVRINLX RESOURCE_FILE BAR_ADDRESS\n");
        return 2;
    }
    const char* program = argv[1];
    const unsigned long bar = std::strtoul(argv[3], nullptr, 0);
    int fd = open(argv[2], O_RDWR | O_SYNC);
    void* m = fd < 0 ? MAP_FAILED : mmap(nullptr, AREA, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (m == MAP_FAILED) {
        std::perror(argv[2]);
        return 1;
    }
    volatile uint8_t* mem = static_cast<volatile uint8_t*>(m);
    volatile uint32_t sink = 0;
    const double plain_c = least_loop([&] {
        uint32_t differ = 0;
        for (uint32_t i = 0; i < HALF; ++i) differ += mem[i] != mem[HALF + i];
        sink = differ;
    });
    const double plain_s = least_loop([&] {
        uint32_t found = 0;
        for (uint32_t p = 0; p + 3 <= AREA; ++p)
            if (mem[p] == 1 && mem[p + 1] == 2 && mem[p + 2] == 3) ++found;
        sink = found;
    });
    (void)sink;

    char c_line[80], s_line[80];
    std::snprintf(c_line, sizeof c_line, "c 0%lx l %x 0%lx\nquit\n", bar, unsigned(HALF), bar + HALF);
    std::snprintf(s_line, sizeof s_line, "s 0%lx l %x 1 2 3\nquit\n", bar, unsigned(AREA));
    const double start = least_run(program, "quit\n");
    const double with_c = least_run(program, c_line);
    const double with_s = least_run(program, s_line);
    if (start < 0 || with_c < 0 || with_s < 0) {
        std::printf("=== speed over ivshmem: the monitor did not run\n");
        return 1;
    }
    const double c_own = (with_c - start - plain_c) / HALF * 1e9;
    const double s_own = (with_s - start - plain_s) / (AREA - 2) * 1e9;
    std::printf("=== speed over ivshmem: c %.0f ns per element of its own (plain loop %.0f), "
                "s %.0f ns per element of its own (plain loop %.0f)\n",
                c_own, plain_c / HALF * 1e9, s_own, plain_s / (AREA - 2) * 1e9);
    return 0;
}
