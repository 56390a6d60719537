// The buffer in front of a recording file (the cycle log, the waveform
// dump): text is formatted by hand straight into it and written out in
// blocks of 64 KiB, when the program is about to wait for input, at its
// exit, and from the handler of a signal that ends it, so that a file cut
// short by a kill still ends with the last record made.  Every byte of the
// file goes through here, in order.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace sim {

class RecordBuffer {
public:
    static constexpr size_t SIZE = 1 << 16;

    // The file stays open for as long as the buffer lives; writes go to its
    // descriptor.
    explicit RecordBuffer(std::FILE* f);
    ~RecordBuffer();
    RecordBuffer(const RecordBuffer&) = delete;
    RecordBuffer& operator=(const RecordBuffer&) = delete;

    // Room for n bytes (at most SIZE) at the end of what is buffered; the
    // record written there belongs to the file once commit is given its end.
    // A signal's handler writes out only committed records.
    char* room(size_t n) {
        if (SIZE - len_ < n) write_out();
        return buf_ + len_;
    }
    // Whether n bytes fit without a write, and where they would go.
    bool fits(size_t n) const { return len_ <= SIZE - n; }
    char* end() { return buf_ + len_; }
    // The fence keeps the record's stores in front of the length the
    // handler reads; what is read before it is not read again after it.
    void commit(char* end) {
        const size_t len = size_t(end - buf_);
        volatile size_t* const committed = committed_;
        len_ = len;
        std::atomic_signal_fence(std::memory_order_release);
        *committed = len;
    }
    // Text of any length.
    void put(const char* s, size_t n);
    void put(const char* s);

    // Writes out what is buffered; a failed write is remembered, with its
    // errno (EIO when the system gave none).
    void flush() { write_out(); }
    bool failed() const { return error_ != 0; }
    int error() const { return error_; }
    std::FILE* file() const { return f_; }

private:
    void write_out();

    std::FILE* f_;
    int fd_;
    int slot_;  // in the table the signal handler reads, or -1
    volatile size_t* committed_;  // that table's length of this buffer
    int error_ = 0;
    size_t len_ = 0;
    char buf_[SIZE];
};

// Writers of a record's parts: each returns the end of what it wrote.
inline char* put_text(char* p, const char* s, size_t n) {
    for (size_t i = 0; i < n; ++i) *p++ = s[i];
    return p;
}
// The two decimal digits of each number below 100.
inline constexpr char DEC_PAIRS[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";
// Decimal, no padding: the digits counted first, then written from the
// last, two at a time.
inline char* put_dec(char* p, uint64_t v) {
    static constexpr uint64_t POWERS[] = {10ull, 100ull, 1000ull, 10000ull, 100000ull, 1000000ull,
                                          10000000ull, 100000000ull, 1000000000ull, 10000000000ull,
                                          100000000000ull, 1000000000000ull, 10000000000000ull,
                                          100000000000000ull, 1000000000000000ull, 10000000000000000ull,
                                          100000000000000000ull, 1000000000000000000ull,
                                          10000000000000000000ull};
    int n = 1;
    while (n < 20 && v >= POWERS[n - 1]) ++n;
    char* end = p + n;
    char* q = end;
    while (v >= 100) {
        const unsigned d = unsigned(v % 100);
        v /= 100;
        q -= 2;
        q[0] = DEC_PAIRS[2 * d];
        q[1] = DEC_PAIRS[2 * d + 1];
    }
    if (v >= 10) {
        q[-2] = DEC_PAIRS[2 * v];
        q[-1] = DEC_PAIRS[2 * v + 1];
    } else {
        q[-1] = char('0' + v);
    }
    return end;
}
// The two lower-case hexadecimal digits of each byte.
inline constexpr char HEX_PAIRS[] =
    "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"
    "202122232425262728292a2b2c2d2e2f303132333435363738393a3b3c3d3e3f"
    "404142434445464748494a4b4c4d4e4f505152535455565758595a5b5c5d5e5f"
    "606162636465666768696a6b6c6d6e6f707172737475767778797a7b7c7d7e7f"
    "808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f"
    "a0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3b4b5b6b7b8b9babbbcbdbebf"
    "c0c1c2c3c4c5c6c7c8c9cacbcccdcecfd0d1d2d3d4d5d6d7d8d9dadbdcdddedf"
    "e0e1e2e3e4e5e6e7e8e9eaebecedeeeff0f1f2f3f4f5f6f7f8f9fafbfcfdfeff";
inline char* put_hex_pair(char* p, uint32_t byte) {
    std::memcpy(p, HEX_PAIRS + 2 * (byte & 0xFF), 2);
    return p + 2;
}

// Lower-case hexadecimal, at least `digits` digits (zeros in front), as
// printf's %0*x.
inline char* put_hex(char* p, uint32_t v, int digits) {
    const int needed = v == 0 ? 1 : (35 - __builtin_clz(v)) / 4;
    const int n = needed < digits ? digits : needed;
    int i = n;
    for (; i >= 2; i -= 2, v >>= 8) put_hex_pair(p + i - 2, v);
    if (i == 1) p[0] = "0123456789abcdef"[v & 0xF];
    return p + n;
}

// Adds `step` (0 to 9) to the decimal digit text[k] of a number len digits
// long, carrying into the digits in front, and returns the new length (one
// more when the carry reaches past the first digit).  The text needs room
// for that digit.  Times go on by a cycle at a time, so their digits are
// counted on like this rather than made again.
inline int add_to_digit(char* text, int len, int k, int step) {
    text[k] = char(text[k] + step);
    if (text[k] <= '9') return len;
    text[k] = char(text[k] - 10);
    while (--k >= 0 && text[k] == '9') text[k] = '0';
    if (k >= 0) {
        ++text[k];
        return len;
    }
    std::memmove(text + 1, text, size_t(len));
    text[0] = '1';
    return len + 1;
}

}  // namespace sim
