// Replacing a file without ever losing it or anything else that stands at
// its name, shared by the monitor's save and the simulated EEPROM's store:
// the symlinks of the name are followed to the file itself, the new
// contents go to a file of this process's own beside it, and only a
// complete file is moved into place.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kavrin_file {

// Symlinks followed further than this are taken as a loop, as the kernel does.
constexpr int MAX_LINK_HOPS = 40;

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

// The file that name leads to once the symlinks of its last part are
// followed (a relative link is read from the link's own directory); it may
// not exist yet.  Null, with errno set, on a loop, an unreadable link or no
// memory.
inline char* final_target(const char* name) {
    char* p = copy_of(name, std::strlen(name));
    for (int hops = 0; p != nullptr; hops++) {
        struct stat st;
        if (lstat(p, &st) != 0 || !S_ISLNK(st.st_mode)) return p;
        if (hops == MAX_LINK_HOPS) {
            errno = ELOOP;
            break;
        }
        char link[4096];
        ssize_t n = readlink(p, link, sizeof link);
        if (n < 0) break;
        if (n == 0 || size_t(n) >= sizeof link) {
            errno = ENAMETOOLONG;
            break;
        }
        size_t keep = link[0] == '/' ? 0 : dir_len(p);
        char* next = static_cast<char*>(std::malloc(keep + size_t(n) + 1));
        if (next != nullptr) {
            std::memcpy(next, p, keep);
            std::memcpy(next + keep, link, size_t(n));
            next[keep + size_t(n)] = '\0';
        }
        std::free(p);
        p = next;
    }
    int e = p != nullptr ? errno : ENOMEM;
    std::free(p);
    errno = e;
    return nullptr;
}

// A new, empty file beside path under a name that this process alone makes
// (its pid and a count, created exclusively): two programs saving to one
// name at the same moment never write into each other's file.
inline int make_sibling(const char* path, mode_t mode, char** tmp) {
    static unsigned count = 0;
    size_t dl = dir_len(path);
    const char* base = path + dl;
    size_t len = std::strlen(path) + 48;
    char* name = static_cast<char*>(std::malloc(len));
    if (name == nullptr) return -1;
    for (int tries = 0; tries < 100; tries++) {
        std::snprintf(name, len, "%.*s.%s.%ld.%u", int(dl), path, base, long(getpid()), ++count);
        int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) {
            *tmp = name;
            return fd;
        }
        if (errno != EEXIST) break;
    }
    std::free(name);
    return -1;
}

// Makes the new file at fd the old file st describes with new contents: its
// mode, and its owner where that may be given (always as root; a user keeps
// at most the group, and a failed fchown leaves the file the user's).
inline void take_identity(int fd, const struct stat& st) {
    if ((st.st_uid != geteuid() || st.st_gid != getegid()) && fchown(fd, st.st_uid, st.st_gid) != 0) {
    }
    fchmod(fd, st.st_mode & 07777);
}

// Puts the finished file at path where nothing stood when the save began;
// should something have appeared there meanwhile, it is left alone.
inline bool place_new(const char* tmp, const char* path) {
    if (renameat2(AT_FDCWD, tmp, AT_FDCWD, path, RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the exclusive rename: a hard link fails the same way.
    if (link(tmp, path) != 0) return false;
    unlink(tmp);
    return true;
}

// The rename itself is on disk only once the directory is.
inline void sync_dir(const char* path) {
    size_t dl = dir_len(path);
    char* dir = dl == 0 ? copy_of(".", 1) : copy_of(path, dl);
    if (dir == nullptr) return;
    int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
    std::free(dir);
}

}  // namespace kavrin_file
