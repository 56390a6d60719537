// A command file of random bytes executed with read: the line reader's
// editing bytes (NUL, backspace, escape), carriage returns, overlong lines
// and a missing last newline all reach the nested command loop.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz/monitor_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::init_process();
    // The same commands are kept out as for typed lines; a line is judged
    // with its editing bytes still in it, which only makes the filter stricter
    // where they would join words.
    for (const std::string& line : fuzz::split_lines(data, size)) {
        std::string words;
        for (char c : line) words += (c == '\0' || c == '\b' || c == '\x1b') ? ' ' : c;
        if (!fuzz::line_allowed(words) || !fuzz::line_allowed(line)) return 0;
    }
    fuzz::in_work_dir here;
    std::FILE* f = std::fopen("input.mon", "wb");
    if (f == nullptr) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    fuzz::start_monitor();
    fuzz::run_line("read input.mon");
    fuzz::stop_monitor();
    std::remove("input.mon");
    return 0;
}
