// The persistence file of a board's EEPROM: plain text, the 64 words as
// hexadecimal numbers (with or without 0x) separated by blanks or line ends,
// word 0 first; '#' starts a comment.  Words the file does not give read all
// ones (blank).  It is rewritten whole through a temporary file and a rename,
// so a reader never sees half a file.
#pragma once

#include <cstdint>
#include <string>

namespace sim {

// Loads words[0..63].  A missing file is no error: *found is false and words
// are left unchanged.  A file that cannot be read or parsed returns false
// with *error = "<path>:<line>: <what>".
bool load_eeprom_file(const std::string& path, uint16_t words[64], bool* found,
                      std::string* error);
// Saves words[0..63]; false with *error on failure.
bool save_eeprom_file(const std::string& path, const uint16_t words[64], std::string* error);

}  // namespace sim
