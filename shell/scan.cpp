// The scanner: character classes, skips, numbers, ranges, the parameter-error
// report and the character source of command lines; the scan state lives here.
#include <cstring>

#include "shell/scan.h"

#include "expr/expr.h"
#include "hw/hw.h"
#include "kavrin/failure.h"

char* cmd_ptr;
char* cmd_start_ptr;
build_uint default_base = 16;
FILE* in_fp = nullptr;

// Classes work on the 8-bit code, so bytes above 0x7F are plain word characters.
uint16_t iswhite(int c) {
    c &= 0xFF;
    return c == ' ' || c == '\t';
}

uint16_t isterm(int c) {
    c &= 0xFF;
    return c == '\0' || c == '\n' || c == '\r' || c == ';' || c == '[' || c == ']';
}

uint16_t isdelim(int c) {
    c &= 0xFF;
    if (isterm(c) || iswhite(c)) return 1;
    return c != '\0' && std::strchr("%&()*+-/:<=>^|~", c) != nullptr;
}

char* skip_white(char* ptr) {
    while (iswhite(*ptr)) ++ptr;
    return ptr;
}

char* skip_to_white(char* ptr) {
    while (*ptr != '\0' && !iswhite(*ptr)) ++ptr;
    return ptr;
}

char* skip_to_delim(char* ptr) {
    while (!isdelim(*ptr)) ++ptr;
    return ptr;
}

int16_t asc_to_hex(int c) {
    c &= 0xFF;
    if (c >= '0' && c <= '9') return static_cast<int16_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<int16_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<int16_t>(c - 'A' + 10);
    return -1;
}

// Whole-name, case-sensitive match: the template must be used up and the
// sample must go on with a delimiter, so db100 is not db.
uint16_t cmd_compare(const char* sample_ptr, const char* template_ptr) {
    uint16_t n = 0;
    while (sample_ptr[n] == template_ptr[n] && sample_ptr[n] != '\0') ++n;
    if (n == 0 || template_ptr[n] != '\0' || !isdelim(sample_ptr[n])) return 0;
    return n;
}

static uint32_t suffix_base(int c) {
    switch (c) {
    case 'h': case 'H': return 16;
    case 'o': case 'O': return 8;
    case 't': case 'T': return 10;
    default: return 0;
    }
}

// number = hexdigit... [h|H|o|O|t|T], ended by a delimiter.  The digit run is
// always scanned as hexadecimal so that "bat" is a (faulty) decimal number and
// not a name; a digit too big for the base is reported and counts as nothing.
// Where the number at start ends (behind its suffix), with its digits' end
// and base; null when the word there is no number.
static const char* number_end(const char* start, const char** digits_end, uint32_t* base) {
    const char* p = start;
    while (asc_to_hex(*p) >= 0) ++p;
    if (p == start) return nullptr;
    *digits_end = p;
    *base = suffix_base(*p);
    if (*base != 0) ++p;
    else *base = default_base;
    return isdelim(*p) ? p : nullptr;
}

uint16_t reads_as_number(const char* word) {
    const char* digits_end;
    uint32_t base;
    return number_end(word, &digits_end, &base) ? 1 : 0;
}

uint16_t getnum(uint32_t* num_ptr) {
    char* start = skip_white(cmd_ptr);
    const char* digits_end = nullptr;
    uint32_t base = 0;
    const char* end = number_end(start, &digits_end, &base);
    if (end == nullptr) return 0;
    char* p = start + (end - start);

    uint32_t value = 0;
    for (const char* d = start; d < digits_end; ++d) {
        uint32_t digit = static_cast<uint32_t>(asc_to_hex(*d));
        value *= base;
        // KEPT: a digit too big for the base is reported and counts as
        // nothing, but the number is still taken, as it always was.
        if (digit < base) value += digit;
        else failmsg("Illegal digit for base %d: %s\n", static_cast<int>(base), d);
    }
    *num_ptr = value;
    cmd_ptr = p;
    return 1;
}

// range = start [end | l count].  The end is tried before the keyword, so a
// variable named l is an end address.
uint16_t getrange(uint32_t* add_ptr, uint32_t* cnt_ptr) {
    if (!getexpr(add_ptr)) return 0;
    uint32_t end;
    if (getexpr(&end)) {
        // KEPT: the end is not included, and an end below the start wraps to
        // a count of almost 4G (4020 4000 gives 0xffffffe0), as before.
        *cnt_ptr = end - *add_ptr;
        return 2;
    }
    char* p = skip_white(cmd_ptr);
    uint16_t n = cmd_compare(p, "l");
    if (n == 0) return 1;
    cmd_ptr = p + n;
    return getexpr(cnt_ptr) ? 2 : 1;
}

// Reports the word the command could not use and steps over it, so the rest
// of the line still runs.  Blanks in front of the word are skipped first:
// otherwise the skip would stop at the blank and leave the bad word behind.
void parmerr(const char* msg) {
    cmd_ptr = skip_white(cmd_ptr);
    failmsg("Parameter error in %s: %s\n", msg, cmd_ptr);
    cmd_ptr = skip_to_delim(cmd_ptr);
}

int16_t mon_getchar() {
    if (in_fp == nullptr) {
        // The prompt and the echo must be on the screen before we block.
        std::fflush(stdout);
        int c = getch();
        return c < 0 ? int16_t(-1) : static_cast<int16_t>(c & 0xFF);
    }
    // Command files are text files: CR LF reads as LF on every host.
    int c = std::fgetc(in_fp);
    if (c == '\r') {
        int next = std::fgetc(in_fp);
        if (next == '\n') c = next;
        else if (next != EOF) std::ungetc(next, in_fp);
    }
    return c == EOF ? int16_t(-1) : static_cast<int16_t>(c);
}
