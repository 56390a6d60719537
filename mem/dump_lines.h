// The paged dump's line building, shared by the dump over any source
// (dump.cpp) and the memory display, whose source is known here at compile
// time so that its reads are made in the line's loop and not through a
// pointer per element.  A source is a dump_source or a type with the same
// members (addr_digits, stop_on_key, element, byte) as static ones.
#pragma once
#include <cstdio>

#include "hw/hw.h"
#include "kavrin/failure.h"
#include "mem/mem.h"
#include "mem/memcmds.h"
#include "shell/cmdlin.h"

namespace dump_detail {

constexpr uint32_t DUMP_LINE_BYTES = 16;

// Lines are built here and written in one piece: a dump is a few
// characters per bus cycle.  When no pause of the pager can come between
// them, the lines of a block wait here and go out together; otherwise each
// goes as it is done.  A line is built through a cursor of the caller's
// own; line_end holds it only while an element is read, for the failure
// message's sake, and between lines the end of those waiting.
//
// LINE_MAX is more than any line: 8 address digits, 16 elements of 3
// characters, the separator, the character column.
constexpr size_t LINE_MAX = 128;
inline char line_text[32 * LINE_MAX];
inline char* line_end = line_text;

inline void write_line_text() {
    std::fwrite(line_text, 1, size_t(line_end - line_text), stdout);
    line_end = line_text;
}

inline char* put_text(char* p, const char* text) {
    while (*text) *p++ = *text++;
    return p;
}

// Digits beyond the eighth are the zeros in front of a 32-bit value.
inline char* put_hex(char* p, uint16_t digits, uint32_t val) {
    static const char digit[] = "0123456789abcdef";
    for (int k = int(digits) - 1; k >= 0; --k) *p++ = k < 8 ? digit[(val >> (4 * k)) & 0xF] : '0';
    return p;
}

// An element's digits, unrolled for the widths a dump shows.
template <int Digits>
inline char* put_digits(char* p, uint32_t val) {
    static const char digit[] = "0123456789abcdef";
    for (int k = Digits - 1; k >= 0; --k) *p++ = digit[(val >> (4 * k)) & 0xF];
    return p;
}

inline char printable(unsigned char u) { return u >= 0x20 && u <= 0x7F ? char(u) : '.'; }

// One line of at most 16 bytes from line; count is what is still to show.
// Every element is read as it is printed, then the character column's bytes,
// so the source sees its accesses in the order the line shows them.  A
// failure message of an access writes out the part of the line before it
// first (failure_flush_pending), so it lands where the line stood.  Made
// for each width a dump shows (Width 0: any other, as bsize says).
template <int Width, class Src>
inline void dump_line(const Src& src, void* ctx, uint32_t line, uint32_t count,
                      int16_t bsize, bool hold) {
    if (Width != 0) bsize = Width;
    // A width the commands never give shows at most eight digits, so the
    // line stays within its buffer.
    const int digits = Width != 0 ? 2 * Width : bsize < 1 ? 0 : bsize > 4 ? 8 : 2 * bsize;
    failure_flush_pending = write_line_text;
    // Held here, not read again from src behind every call.
    const auto element = src.element;
    const auto byte = src.byte;
    char* p = put_hex(line_end, src.addr_digits, line);
    for (uint32_t i = 0; i < DUMP_LINE_BYTES; i += uint32_t(bsize)) {
        if (i == 8) p = put_text(p, " -");
        *p++ = ' ';
        if (i < count) {
            line_end = p;
            const uint32_t v = element(ctx, line, i, bsize);
            p = Width != 0 ? put_digits<2 * Width>(line_end, v) : put_hex(line_end, uint16_t(digits), v);
        } else {
            for (int k = 0; k < digits; ++k) *p++ = ' ';
        }
    }
    p = put_text(p, "  ");
    for (uint32_t i = 0; i < DUMP_LINE_BYTES; ++i) {
        if (i < count) {
            line_end = p;
            const uint8_t b = byte(ctx, line, i);
            p = line_end;
            *p++ = printable(b);
        } else {
            *p++ = ' ';
        }
    }
    *p++ = '\n';
    line_end = p;
    if (!hold || line_end > line_text + sizeof line_text - LINE_MAX) write_line_text();
    failure_flush_pending = nullptr;
}

template <class Src>
inline void dump_line(const Src& src, void* ctx, uint32_t line, uint32_t count, int16_t bsize,
                      bool hold) {
    switch (bsize) {
    case 1: return dump_line<1>(src, ctx, line, count, bsize, hold);
    case 2: return dump_line<2>(src, ctx, line, count, bsize, hold);
    case 4: return dump_line<4>(src, ctx, line, count, bsize, hold);
    default: return dump_line<0>(src, ctx, line, count, bsize, hold);
    }
}

template <class Src>
inline void paged_dump_of(const Src& src, void* ctx, uint32_t* pos, uint32_t count, int16_t bsize) {
    more(0);
    const bool hold = !more_can_pause();
    // A waiting key stops the dump before the next line and stays unread, so
    // it begins the next command line.
    while (!(src.stop_on_key && kbhit())) {
        dump_line(src, ctx, *pos, count, bsize, hold);
        if (count <= DUMP_LINE_BYTES) {
            *pos += count;
            break;
        }
        if (!more(1)) break;  // *pos stays at the line just shown
        count -= DUMP_LINE_BYTES;
        *pos += DUMP_LINE_BYTES;
    }
    write_line_text();
    std::fflush(stdout);
}

}  // namespace dump_detail
