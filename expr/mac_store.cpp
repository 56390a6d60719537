// The macro store: a name area of entries (name, NUL, an alignment byte when
// needed, and the body's offset in the body area as 4 bytes) and a body area
// of NUL-terminated bodies, both packed in definition order.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "expr/mac.h"
#include "expr/mac_store.h"
#include "expr/store_alloc.h"
#include "kavrin/failure.h"
#include "shell/scan.h"

static const size_t MACNAMEBUF_SIZE = 250;
static const size_t MACBODYBUF_SIZE = 2000;
// A name's characters end below end_macnamebuf - NAME_ROOM: room for its NUL,
// the alignment byte and the body reference.
// KEPT: a name fits only while the area holds at most 243 bytes with it (41
// one-letter macros), as the store has always counted.
static const size_t NAME_ROOM = 6;

static char* macnamebuf = nullptr;
static char* end_macnamebuf = nullptr;
static char* next_macname = nullptr;
static char* macbodybuf = nullptr;
static char* end_macbodybuf = nullptr;
static char* next_macbody = nullptr;

// What addmac returns when there was nothing to store.
static const char nothing_stored[] = "";

static char* take_area(size_t size, const char* failure, char** end, char** next) {
    char* area = static_cast<char*>(store_alloc(size));
    if (!area) {
        failmsg("%s", failure);
        *end = *next = nullptr;
        return nullptr;
    }
    std::memset(area, 0, size);
    *end = area + size;
    *next = area;
    return area;
}

void init_mac() {
    store_free(macnamebuf);
    store_free(macbodybuf);
    macnamebuf = take_area(MACNAMEBUF_SIZE, "Error allocating macro name buffer\n", &end_macnamebuf,
                           &next_macname);
    macbodybuf = take_area(MACBODYBUF_SIZE, "Error allocating macro buffer\n", &end_macbodybuf,
                           &next_macbody);
}

static bool at_odd_offset(const char* p) { return (p - macnamebuf) & 1; }

static char* body_ref(char* entry) {
    char* p = entry + std::strlen(entry) + 1;
    if (at_odd_offset(p)) ++p;
    return p;
}

static uint32_t get_ref(const char* ref) {
    const unsigned char* r = reinterpret_cast<const unsigned char*>(ref);
    return uint32_t(r[0]) | uint32_t(r[1]) << 8 | uint32_t(r[2]) << 16 | uint32_t(r[3]) << 24;
}

static void put_ref(char* ref, uint32_t offset) {
    for (int i = 0; i < 4; ++i) ref[i] = static_cast<char>(offset >> (8 * i));
}

static char* entry_end(char* entry) { return body_ref(entry) + 4; }

static char* find_entry(const char* name_ptr) {
    for (char* e = macnamebuf; e && e < next_macname; e = entry_end(e))
        if (cmd_compare(name_ptr, e)) return e;
    return nullptr;
}

const char* find_macname(const char* name_ptr) { return find_entry(name_ptr); }

const char* find_macbody(const char* name_ptr) {
    char* e = find_entry(name_ptr);
    return e ? macbodybuf + get_ref(body_ref(e)) : nullptr;
}

const char* addmac(const char* name_ptr) {
    if (!macnamebuf || !macbodybuf) return nullptr;
    // A word that begins with a delimiter names nothing that could be called.
    if (isdelim(*name_ptr)) return nothing_stored;

    char* p = next_macname;
    const char* s = name_ptr;
    for (; !isdelim(*s); ++s) {
        if (p + 1 >= end_macnamebuf - NAME_ROOM) {
            std::memset(next_macname, 0, p - next_macname);
            return nullptr;
        }
        *p++ = *s;
    }
    s = skip_white(const_cast<char*>(s));
    if (!*s) {
        std::memset(next_macname, 0, p - next_macname);
        return nothing_stored;
    }
    *p++ = 0;
    if (at_odd_offset(p)) ++p;
    char* ref = p;

    char* b = next_macbody;
    for (; *s; ++s) {
        if (b + 1 >= end_macbodybuf) {
            std::memset(next_macname, 0, ref - next_macname);
            std::memset(next_macbody, 0, b - next_macbody);
            return nullptr;
        }
        *b++ = *s;
    }
    *b = 0;

    char* entry = next_macname;
    put_ref(ref, static_cast<uint32_t>(next_macbody - macbodybuf));
    next_macbody = b + 1;
    next_macname = ref + 4;
    return entry;
}

void deletemac(const char* name_ptr) {
    char* entry = find_entry(name_ptr);
    if (!entry) return;

    char* body = macbodybuf + get_ref(body_ref(entry));
    size_t body_size = std::strlen(body) + 1;
    std::memmove(body, body + body_size, next_macbody - (body + body_size));
    next_macbody -= body_size;
    std::memset(next_macbody, 0, body_size);

    char* end = entry_end(entry);
    size_t entry_size = end - entry;
    std::memmove(entry, end, next_macname - end);
    next_macname -= entry_size;
    std::memset(next_macname, 0, entry_size);

    // The entries behind the removed one refer to bodies that moved down.
    for (char* e = entry; e < next_macname; e = entry_end(e)) {
        char* ref = body_ref(e);
        put_ref(ref, get_ref(ref) - static_cast<uint32_t>(body_size));
    }
}

const char* mac_first() { return macnamebuf && macnamebuf < next_macname ? macnamebuf : nullptr; }

const char* mac_next(const char* entry) {
    char* next = entry_end(const_cast<char*>(entry));
    return next < next_macname ? next : nullptr;
}

const char* mac_body(const char* entry) {
    return macbodybuf + get_ref(body_ref(const_cast<char*>(entry)));
}
