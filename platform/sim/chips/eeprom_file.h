// The persistence file of a board's EEPROM: plain text, the 64 words as
// hexadecimal numbers (with or without 0x) separated by blanks or line ends,
// word 0 first; '#' starts a comment.  Words the file does not give read all
// ones (blank).  It is rewritten whole through a file of the writing
// process's own and a rename, so a reader never sees half a file.
#pragma once

#include <cstdint>
#include <string>

namespace sim {

// A board's EEPROM store as one running program holds it.  The program that
// opens a store first holds an advisory lock on it until it ends (the lock
// goes with each new file it renames into place); a second program on the
// same store says so in one line and keeps its EEPROM in memory for its run,
// never writing the file.  Symlinks to the store are written through, its
// mode is kept, and a store the program may not write is not replaced.
class EepromStore {
public:
    EepromStore() = default;
    EepromStore(const EepromStore&) = delete;
    EepromStore& operator=(const EepromStore&) = delete;
    ~EepromStore();

    // Loads words[0..63] from path.  A missing store leaves words as they
    // are; one that holds no EEPROM image (empty, or cut short in a word)
    // leaves them blank and says so in one line.  false with *error =
    // "<path>:<line>: <what>" when the file cannot be read or parsed.
    bool attach(const std::string& path, uint16_t words[64], std::string* error);
    // Writes words[0..63] to the store; false with *error when it could not.
    // Nothing is written, and true returned, while another program holds it.
    bool save(const uint16_t words[64], std::string* error);
    const std::string& path() const { return path_; }
    bool in_memory() const { return in_memory_; }

private:
    void keep_in_memory();

    std::string path_;
    int lock_fd_ = -1;  // the store's file as this program locked it
    bool in_memory_ = false;
};

// How a store is opened (open(2)); tests have another program save between
// the open and the lock.
extern int (*store_open)(const char* path, int flags);

// Loads words[0..63].  A missing file is no error: *found is false and words
// are left unchanged.  A file that cannot be read or parsed returns false
// with *error = "<path>:<line>: <what>".
bool load_eeprom_file(const std::string& path, uint16_t words[64], bool* found,
                      std::string* error);
// Saves words[0..63] once, outside any store; false with *error on failure.
bool save_eeprom_file(const std::string& path, const uint16_t words[64], std::string* error);

}  // namespace sim
