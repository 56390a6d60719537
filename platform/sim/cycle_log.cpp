// The cycle log's text: one line per bus cycle, the command lines as comments.
#include <cinttypes>

#include "platform/sim/recording.h"

namespace sim {

CycleLog::CycleLog(std::FILE* f) : f_(f) {
    std::fputs("## Bus cycles of the simulated PC: TIME SPACE DIR BITS ADDRESS VALUE\n"
               "## TIME in ns, one bus cycle = 30 ns (33.33 MHz PCI); SPACE mem, io or cfg;\n"
               "## DIR r or w; BITS 8, 16 or 32; ADDRESS and VALUE in hexadecimal, a cfg\n"
               "## ADDRESS as BUS:DEV.FN:REGISTER.  \"# TEXT\": the command line whose cycles\n"
               "## follow.\n",
               f_);
}

// A line that holds a line end of its own (MON may) goes on as further
// comment lines, so that every line of the log is a comment or a cycle.
void CycleLog::line(const char* text) {
    std::fputs("# ", f_);
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '\n' || *p == '\r') std::fputs("\n# ", f_);
        else std::fputc(*p, f_);
    }
    std::fputc('\n', f_);
}

void CycleLog::cycle(uint64_t ns, const Cycle& c, uint32_t config) {
    const char dir = c.write ? 'w' : 'r';
    const unsigned bits = 8u * c.width;
    const int digits = 2 * c.width;
    const unsigned value = c.value & width_mask(c.width);
    if (config != 0) {
        std::fprintf(f_, "%" PRIu64 " cfg %c %u %02x:%02x.%x:%02x %0*x\n", ns, dir, bits,
                     unsigned(config >> 16) & 0xFF, unsigned(config >> 11) & 0x1F,
                     unsigned(config >> 8) & 7, unsigned(config) & 0xFF, digits, value);
    } else if (c.space == Space::Mem) {
        std::fprintf(f_, "%" PRIu64 " mem %c %u %08x %0*x\n", ns, dir, bits, unsigned(c.addr),
                     digits, value);
    } else {
        std::fprintf(f_, "%" PRIu64 " io %c %u %04x %0*x\n", ns, dir, bits, unsigned(c.addr),
                     digits, value);
    }
}

}  // namespace sim
