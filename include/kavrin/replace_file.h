// Replacing a file without ever losing it or anything else that stands at
// its name, shared by the monitor's save, kavrinlx's --save-machine and the
// simulated EEPROM's store (through save_file.h for the first two).  The
// kernel alone resolves the name, so a link or a file it would refuse to
// follow or to open (protected symlinks and files in shared sticky
// directories) is refused here with its reason; the file it opened is then
// found in its own directory, the new contents go to a file of this
// process's own beside it, and only a complete file is moved into place,
// over the very file that was opened.  The code is in common/replace_file.cpp
// (library kavrin_files).
// Included by save_file.h and the simulated EEPROM's store
// (platform/sim/chips/eeprom_file.cpp).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

namespace kavrin_file {

// Whether two stat results describe one file.
inline bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A file at a name, as the kernel reached it, in the directory that holds it.
struct found_file {
    int dir = -1;          // that directory (O_PATH)
    char* base = nullptr;  // the file's name in it
    int fd = -1;           // the file, open for writing; -1 when nothing stood at the name
    struct stat st{};      // what fd is
    bool made = false;     // created by this open, through a link that led nowhere
};

// Closes and frees what f holds and empties it; errno is kept.
void forget(found_file* f);

// What stands at name once the kernel has followed its links: 0 with *st,
// or -1 with errno (ENOENT: nothing, or a link that leads nowhere).  Nothing
// is opened for reading or writing, so a FIFO or a device is not disturbed.
int probe(const char* name, struct stat* st);

// Whether base in dir is the file st describes, itself and not a link to it.
bool holds(int dir, const char* base, const struct stat& st);

// Opens the regular file at name for writing as a shell's "> name" would,
// without emptying it, so the kernel grants or refuses it for the same
// reasons; false with errno when it refuses, or when what it opened is not
// a regular file (EINVAL), or when it cannot be found again in a directory
// (EAGAIN).  Never waits for the other end of a FIFO.
bool open_existing(const char* name, found_file* f);

// The place for a new file at name, where the kernel found nothing:
// f->fd stays -1 when nothing stands at the name itself, and a link that
// leads nowhere gets its file made through it (f->made), as "> name" would.
// False with errno (EAGAIN: something else appeared at the name meanwhile).
bool find_new(const char* name, found_file* f);

// A new, empty file in dir under a hidden name of fixed length that this
// process alone makes (created exclusively, never through a link), whatever
// the length of the target's own name; *tmp gets its name (empty, with -1,
// when none could be made).
int make_sibling(int dir, mode_t mode, char tmp[16]);

// What of the old file's identity the new one could not take.
enum { LOST_OWNER = 1, LOST_GROUP = 2 };

// "owner", "group" or "owner and group", for a message.
const char* lost_text(int lost);

// Makes the new file at fd the old file st describes with new contents: its
// mode, and its owner and group as far as they may be given (both as root;
// a user keeps the group where a member of it).  Returns what was lost
// (LOST_OWNER, LOST_GROUP), with errno saying why.
int take_identity(int fd, const struct stat& st);

// Puts the finished file tmp in place of f's.  An old file is replaced only
// while it is still the one that was opened; a new name only while nothing
// stands there, should something have appeared meanwhile (EAGAIN, EEXIST).
bool place(const found_file& f, const char* tmp);

// Removes what a failed replacement made: the new file, and a file made
// through a link that led nowhere while it is still the one made.
void unmake(const found_file& f, const char* tmp);

// The rename itself is on disk only once the directory is.
void sync_dir(int dir);

}  // namespace kavrin_file
