// Inside the macro store: what its commands need beyond mac.h.
#pragma once

// The entry of the macro named at name_ptr (its NUL-terminated name), or null.
const char* find_macname(const char* name_ptr);
// The body of the macro named at name_ptr, or null.
const char* find_macbody(const char* name_ptr);
// Stores the definition "name body" at name_ptr.  Non-null when it was stored
// or there was nothing to store (no body, or no name); null when it did not
// fit, and then both areas are as they were.
const char* addmac(const char* name_ptr);
// Removes the macro named at name_ptr from both areas, if there is one.
void deletemac(const char* name_ptr);
// The entries in definition order: mac_first(), then mac_next(entry), null at
// the end; mac_body(entry) is the entry's body.
const char* mac_first();
const char* mac_next(const char* entry);
const char* mac_body(const char* entry);
