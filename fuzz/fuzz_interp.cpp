// Random command lines through the interpreter on a freshly started monitor.
#include <cstddef>
#include <cstdint>

#include "fuzz/monitor_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::init_process();
    fuzz::start_monitor();
    for (const std::string& line : fuzz::split_lines(data, size))
        if (fuzz::line_allowed(line)) fuzz::run_line(line);
    fuzz::stop_monitor();
    return 0;
}
