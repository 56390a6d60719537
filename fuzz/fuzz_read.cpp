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
    // The same commands are kept out as for typed lines.  Where a line holds
    // editing bytes (NUL starts a two-byte key, backspace and escape edit, and
    // cursor keys move the insertion point) its final text cannot be told
    // from the bytes, so such a line may not hold an r or a w at all: that
    // keeps out every repeat and wait it could turn into.
    for (const std::string& line : fuzz::split_lines(data, size)) {
        if (!fuzz::line_allowed(line)) return 0;
        bool edits = line.find_first_of(std::string("\0\b\x1b", 3)) != std::string::npos;
        if (edits && line.find_first_of("rw") != std::string::npos) return 0;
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
