// The variable store: one fixed buffer of packed records, each the name, its
// NUL, a pad byte when needed to put the value at an even offset, and the
// 32-bit value.  Lookups walk the records from the start.
#include <cstdio>
#include <cstring>

#include "expr/store_alloc.h"
#include "expr/var.h"
#include "expr/var_store.h"
#include "kavrin/failure.h"
#include "shell/scan.h"

static const size_t VARBUF_SIZE = 300;
// Names and their NULs stay below end_varbuf - NAME_ROOM, and a value starts
// below end_varbuf - 4.
// KEPT: so the last bytes are never used for names (49 one-letter
// variables, not 50), as the store has always counted.
static const size_t NAME_ROOM = 6;

static unsigned char* varbuf = nullptr;
static unsigned char* end_varbuf = nullptr;
static unsigned char* next_var = nullptr;

void init_vars() {
    store_free(varbuf);
    varbuf = static_cast<unsigned char*>(store_alloc(VARBUF_SIZE));
    if (!varbuf) {
        failmsg("Error allocating variables buffers\n");
        end_varbuf = next_var = nullptr;
        return;
    }
    std::memset(varbuf, 0, VARBUF_SIZE);
    end_varbuf = varbuf + VARBUF_SIZE;
    next_var = varbuf;
}

static bool at_odd_offset(const unsigned char* p) { return (p - varbuf) & 1; }

// The value field of the record at rec: behind the name, its NUL and the pad.
static unsigned char* value_field(unsigned char* rec) {
    unsigned char* p = rec;
    while (p < next_var && *p) ++p;
    ++p;
    if (at_odd_offset(p)) ++p;
    return p;
}

static unsigned char* record_end(unsigned char* rec) { return value_field(rec) + 4; }

static unsigned char* find_varname(const char* name_ptr) {
    for (unsigned char* rec = varbuf; rec && rec < next_var; rec = record_end(rec))
        if (cmd_compare(name_ptr, reinterpret_cast<const char*>(rec))) return rec;
    return nullptr;
}

unsigned char* find_var(const char* name_ptr) {
    unsigned char* rec = find_varname(name_ptr);
    return rec ? value_field(rec) : nullptr;
}

uint32_t var_value(const unsigned char* v) {
    return uint32_t(v[0]) | uint32_t(v[1]) << 8 | uint32_t(v[2]) << 16 | uint32_t(v[3]) << 24;
}

void set_var_value(unsigned char* v, uint32_t value) {
    for (int i = 0; i < 4; ++i) v[i] = static_cast<unsigned char>(value >> (8 * i));
}

// Appends a record for the name at name_ptr: its value field, or null when it
// does not fit (the store is then as it was).  An empty name is refused: no
// word could ever read it back.
static unsigned char* addvar(const char* name_ptr) {
    if (!varbuf || isdelim(*name_ptr)) return nullptr;
    unsigned char* p = next_var;
    for (const char* s = name_ptr;; ++s) {
        if (p >= end_varbuf - NAME_ROOM) {
            std::memset(next_var, 0, p - next_var);
            return nullptr;
        }
        if (isdelim(*s)) {
            *p++ = 0;
            break;
        }
        *p++ = static_cast<unsigned char>(*s);
    }
    if (at_odd_offset(p)) ++p;
    if (p >= end_varbuf - 4) {
        std::memset(next_var, 0, p - next_var);
        return nullptr;
    }
    next_var = p + 4;
    return p;
}

uint16_t setvar(const char* name_ptr, uint32_t value) {
    unsigned char* v = find_var(name_ptr);
    if (!v) v = addvar(name_ptr);
    if (!v) {
        failmsg("Out of variable space...\n");
        return 0;
    }
    set_var_value(v, value);
    return 1;
}

uint16_t deletevar(const char* name_ptr) {
    unsigned char* rec = find_varname(name_ptr);
    if (!rec) {
        failmsg("Variable not found: %s\n", name_ptr);
        return 0;
    }
    unsigned char* end = record_end(rec);
    size_t length = end - rec;
    std::memmove(rec, end, next_var - end);
    next_var -= length;
    std::memset(next_var, 0, length);
    return 1;
}

uint16_t getvar(uint32_t* num_ptr) {
    char* name = skip_white(cmd_ptr);
    unsigned char* v = find_var(name);
    if (!v) return 0;
    *num_ptr = var_value(v);
    cmd_ptr = skip_to_delim(name);
    return 1;
}

const char* var_first() {
    return varbuf && varbuf < next_var ? reinterpret_cast<const char*>(varbuf) : nullptr;
}

const char* var_next(const char* record) {
    unsigned char* next = record_end(reinterpret_cast<unsigned char*>(const_cast<char*>(record)));
    return next < next_var ? reinterpret_cast<const char*>(next) : nullptr;
}

const unsigned char* var_field(const char* record) {
    return value_field(reinterpret_cast<unsigned char*>(const_cast<char*>(record)));
}
