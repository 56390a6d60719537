// Replacing a file without ever losing it or anything else that stands at
// its name, shared by the monitor's save, kavrinlx's --save-machine and the
// simulated EEPROM's store.  The kernel alone resolves the name, so a link
// or a file it would refuse to follow or to open (protected symlinks and
// files in shared sticky directories) is refused here with its reason; the
// file it opened is then found in its own directory, the new contents go to
// a file of this process's own beside it, and only a complete file is moved
// into place, over the very file that was opened.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kavrin_file {

inline char* copy_of(const char* s, size_t n) {
    char* p = static_cast<char*>(std::malloc(n + 1));
    if (p == nullptr) return nullptr;
    std::memcpy(p, s, n);
    p[n] = '\0';
    return p;
}

// Whether two stat results describe one file.
inline bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Length of the directory part of path, with its slash (0: the current one).
inline size_t dir_len(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash == nullptr ? 0 : size_t(slash - path) + 1;
}

// A file at a name, as the kernel reached it, in the directory that holds it.
struct found_file {
    int dir = -1;          // that directory (O_PATH)
    char* base = nullptr;  // the file's name in it
    int fd = -1;           // the file, open for writing; -1 when nothing stood at the name
    struct stat st{};      // what fd is
    bool made = false;     // created by this open, through a link that led nowhere
};

inline void forget(found_file* f) {
    int e = errno;
    if (f->fd >= 0) close(f->fd);
    if (f->dir >= 0) close(f->dir);
    std::free(f->base);
    *f = found_file{};
    errno = e;
}

// What stands at name once the kernel has followed its links: 0 with *st,
// or -1 with errno (ENOENT: nothing, or a link that leads nowhere).  Nothing
// is opened for reading or writing, so a FIFO or a device is not disturbed.
inline int probe(const char* name, struct stat* st) {
    int fd = open(name, O_PATH | O_CLOEXEC);
    if (fd < 0) return -1;
    int r = fstat(fd, st);
    int e = errno;
    close(fd);
    errno = e;
    return r;
}

// Opens the directory part of path and gives the last part in *base.
inline bool open_parent(const char* path, int* dir, char** base) {
    size_t dl = dir_len(path);
    char* d = dl == 0 ? copy_of(".", 1) : copy_of(path, dl);
    *base = copy_of(path + dl, std::strlen(path + dl));
    if (d == nullptr || *base == nullptr) {
        std::free(d);
        std::free(*base);
        *base = nullptr;
        errno = ENOMEM;
        return false;
    }
    *dir = open(d, O_PATH | O_DIRECTORY | O_CLOEXEC);
    int e = errno;
    std::free(d);
    if (*dir >= 0) return true;
    std::free(*base);
    *base = nullptr;
    errno = e;
    return false;
}

// Whether base in dir is the file st describes, itself and not a link to it.
inline bool holds(int dir, const char* base, const struct stat& st) {
    struct stat at;
    return fstatat(dir, base, &at, AT_SYMLINK_NOFOLLOW) == 0 && same_file(at, st);
}

// Finds the directory that holds the open file f->fd under a name: the
// directory of the name it was opened by, or else (it was reached through
// links) the one the kernel knows the open file by.
inline bool locate(const char* name, found_file* f) {
    if (open_parent(name, &f->dir, &f->base)) {
        if (holds(f->dir, f->base, f->st)) return true;
        close(f->dir);
        std::free(f->base);
        f->dir = -1;
        f->base = nullptr;
    }
    char proc[40], real[4096];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", f->fd);
    ssize_t n = readlink(proc, real, sizeof real - 1);
    if (n <= 0) return false;
    real[n] = '\0';
    if (real[0] == '/' && open_parent(real, &f->dir, &f->base) && holds(f->dir, f->base, f->st)) return true;
    errno = EAGAIN;  // the file has moved, or has no name left: nothing to replace
    return false;
}

// Opens the regular file at name for writing as a shell's "> name" would,
// without emptying it, so the kernel grants or refuses it for the same
// reasons; false with errno when it refuses, or when what it opened is not
// a regular file (EINVAL).  Never waits for the other end of a FIFO.
inline bool open_existing(const char* name, found_file* f) {
    *f = found_file{};
    f->fd = open(name, O_WRONLY | O_CREAT | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0666);
    if (f->fd < 0) return false;
    if (fstat(f->fd, &f->st) != 0) {
        forget(f);
        return false;
    }
    if (!S_ISREG(f->st.st_mode)) {
        forget(f);
        errno = EINVAL;
        return false;
    }
    if (locate(name, f)) return true;
    forget(f);
    return false;
}

// The place for a new file at name, where the kernel found nothing:
// f->fd stays -1 when nothing stands at the name itself, and a link that
// leads nowhere gets its file made through it (f->made), as "> name" would.
inline bool find_new(const char* name, found_file* f) {
    *f = found_file{};
    if (!open_parent(name, &f->dir, &f->base)) return false;
    struct stat at;
    if (fstatat(f->dir, f->base, &at, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return true;
        forget(f);
        return false;
    }
    forget(f);
    if (!S_ISLNK(at.st_mode)) {
        errno = EAGAIN;  // something appeared meanwhile
        return false;
    }
    if (!open_existing(name, f)) return false;
    f->made = true;
    return true;
}

// A new, empty file in dir under a hidden name of fixed length that this
// process alone makes (created exclusively, never through a link), whatever
// the length of the target's own name; *tmp gets its name.
inline int make_sibling(int dir, mode_t mode, char tmp[16]) {
    static unsigned count = 0;
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int tries = 0; tries < 100; tries++) {
        struct timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        unsigned long long v = (unsigned long long)now.tv_nsec * 2654435761u ^
                               (unsigned long long)getpid() << 20 ^ (unsigned long long)++count * 40503u;
        std::memcpy(tmp, ".kavrin-", 8);
        for (int i = 8; i < 14; i++, v /= 62) tmp[i] = letters[v % 62];
        tmp[14] = '\0';
        int fd = openat(dir, tmp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) return fd;
        if (errno != EEXIST) break;
    }
    tmp[0] = '\0';
    return -1;
}

// What of the old file's identity the new one could not take.
enum { LOST_OWNER = 1, LOST_GROUP = 2 };

inline const char* lost_text(int lost) {
    return lost == (LOST_OWNER | LOST_GROUP) ? "owner and group" : lost == LOST_OWNER ? "owner" : "group";
}

// Makes the new file at fd the old file st describes with new contents: its
// mode, and its owner and group as far as they may be given (both as root;
// a user keeps the group where a member of it).  Returns what was lost
// (LOST_OWNER, LOST_GROUP), with errno saying why.
inline int take_identity(int fd, const struct stat& st) {
    int lost = 0, why = 0;
    struct stat now;
    if (fstat(fd, &now) == 0 && (now.st_uid != st.st_uid || now.st_gid != st.st_gid) &&
        fchown(fd, st.st_uid, st.st_gid) != 0) {
        why = errno;
        if (now.st_gid != st.st_gid && fchown(fd, uid_t(-1), st.st_gid) != 0) lost |= LOST_GROUP;
        if (now.st_uid != st.st_uid) lost |= LOST_OWNER;
    }
    fchmod(fd, st.st_mode & 07777);
    errno = why;
    return lost;
}

// Puts the finished file tmp in place of f's.  An old file is replaced only
// while it is still the one that was opened; a new name only while nothing
// stands there, should something have appeared meanwhile.
inline bool place(const found_file& f, const char* tmp) {
    if (f.fd >= 0) {
        if (!holds(f.dir, f.base, f.st)) {
            errno = EAGAIN;
            return false;
        }
        return renameat(f.dir, tmp, f.dir, f.base) == 0;
    }
    if (renameat2(f.dir, tmp, f.dir, f.base, RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the exclusive rename: a hard link fails the same way.
    if (linkat(f.dir, tmp, f.dir, f.base, 0) != 0) return false;
    unlinkat(f.dir, tmp, 0);
    return true;
}

// Removes what a failed replacement made: the new file, and a file made
// through a link that led nowhere while it is still the one made.
inline void unmake(const found_file& f, const char* tmp) {
    int e = errno;
    if (tmp[0] != '\0') unlinkat(f.dir, tmp, 0);
    if (f.made && holds(f.dir, f.base, f.st)) unlinkat(f.dir, f.base, 0);
    errno = e;
}

// The rename itself is on disk only once the directory is.
inline void sync_dir(int dir) {
    int fd = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

}  // namespace kavrin_file
