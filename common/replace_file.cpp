// Replacing a file without losing it (kavrin/replace_file.h).
#include "kavrin/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kavrin_file {

// Replaces a file by renaming a finished temporary over it, so the old contents stay until the new
// ones are complete. open_existing or find_new records the directory and last name in a
// found_file; make_sibling creates the temporary there, take_identity copies owner and mode, and
// place or unmake ends the attempt. Working from a held directory descriptor keeps these steps in
// one directory even if its path changes. Failures are told through errno, which forget and unmake
// therefore preserve.
static char* copy_of(const char* s, size_t n) {
    char* p = static_cast<char*>(std::malloc(n + 1));
    if (p == nullptr) return nullptr;
    std::memcpy(p, s, n);
    p[n] = '\0';
    return p;
}

// Length of the directory part of path, with its slash (0: the current one).
static size_t dir_len(const char* path) {
    const char* slash = std::strrchr(path, '/');
    // For "/a" this is 1, which leaves "/", so the root directory needs no special case.
    return slash == nullptr ? 0 : size_t(slash - path) + 1;
}

void forget(found_file* f) {
    int e = errno;
    if (f->fd >= 0) close(f->fd);
    if (f->dir >= 0) close(f->dir);
    std::free(f->base);
    *f = found_file{};
    errno = e;
}

int probe(const char* name, struct stat* st) {
    // O_PATH needs no permission on the file itself and does not wait on a FIFO. Links are
    // followed, so st describes the target.
    int fd = open(name, O_PATH | O_CLOEXEC);
    if (fd < 0) return -1;
    int r = fstat(fd, st);
    int e = errno;
    close(fd);
    errno = e;
    return r;
}

// Opens the directory part of path and gives the last part in *base.
static bool open_parent(const char* path, int* dir, char** base) {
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

bool holds(int dir, const char* base, const struct stat& st) {
    struct stat at;
    // A link at base is compared as itself and so does not match its target, which sends locate on
    // to the kernel's name.
    return fstatat(dir, base, &at, AT_SYMLINK_NOFOLLOW) == 0 && same_file(at, st);
}

// Finds the directory that holds the open file f->fd under a name: the
// directory of the name it was opened by, or else (it was reached through
// links) the one the kernel knows the open file by.
static bool locate(const char* name, found_file* f) {
    if (open_parent(name, &f->dir, &f->base)) {
        if (holds(f->dir, f->base, f->st)) return true;
        close(f->dir);
        std::free(f->base);
        // Cleared so that forget does not close or free them a second time if the lookup below
        // fails.
        f->dir = -1;
        f->base = nullptr;
    }
    char proc[40], real[4096];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", f->fd);
    ssize_t n = readlink(proc, real, sizeof real - 1);
    if (n <= 0) return false;
    // readlink writes no terminator, hence the byte held back above.
    real[n] = '\0';
    if (real[0] == '/' && open_parent(real, &f->dir, &f->base) && holds(f->dir, f->base, f->st)) return true;
    errno = EAGAIN;  // the file has moved, or has no name left: nothing to replace
    return false;
}

bool open_existing(const char* name, found_file* f) {
    *f = found_file{};
    // There is no O_TRUNC, because the old contents must survive until place. O_CREAT lets a link
    // with no target get one, which find_new relies on.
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

bool find_new(const char* name, found_file* f) {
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
    // The target was created just now through the link, so unmake may remove it if the save fails.
    f->made = true;
    return true;
}

int make_sibling(int dir, mode_t mode, char tmp[16]) {
    static unsigned count = 0;
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int tries = 0; tries < 100; tries++) {
        struct timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        // The counter changes with each try, so a repeated clock reading still gives another name.
        unsigned long long v = (unsigned long long)now.tv_nsec * 2654435761u ^
                               (unsigned long long)getpid() << 20 ^ (unsigned long long)++count * 40503u;
        std::memcpy(tmp, ".kavrin-", 8);
        for (int i = 8; i < 14; i++, v /= 62) tmp[i] = letters[v % 62];
        // Eight prefix bytes, six letters and the NUL use 15 of the 16 bytes.
        tmp[14] = '\0';
        // O_EXCL refuses a name that exists, so a clash costs one try and not somebody's file.
        int fd = openat(dir, tmp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) return fd;
        if (errno != EEXIST) break;
    }
    // An empty name tells unmake that there is no temporary to remove.
    tmp[0] = '\0';
    return -1;
}

// lost must not be 0, which would read as "group".
const char* lost_text(int lost) {
    return lost == (LOST_OWNER | LOST_GROUP) ? "owner and group" : lost == LOST_OWNER ? "owner" : "group";
}

int take_identity(int fd, const struct stat& st) {
    int lost = 0, why = 0;
    struct stat now;
    if (fstat(fd, &now) == 0 && (now.st_uid != st.st_uid || now.st_gid != st.st_gid) &&
        fchown(fd, st.st_uid, st.st_gid) != 0) {
        why = errno;
        // Changing both at once fails as a whole when only the owner is refused, so the group gets
        // a try of its own.
        if (now.st_gid != st.st_gid && fchown(fd, uid_t(-1), st.st_gid) != 0) lost |= LOST_GROUP;
        if (now.st_uid != st.st_uid) lost |= LOST_OWNER;
    }
    // Follows fchown, which may clear the set-user-ID and set-group-ID bits.
    fchmod(fd, st.st_mode & 07777);
    // 0 when no change of ownership failed; otherwise the first fchown's error, even if the group
    // was then set.
    errno = why;
    return lost;
}

bool place(const found_file& f, const char* tmp) {
    if (f.fd >= 0) {
        // If the name now leads to another file, that file is left alone and the caller gets
        // EAGAIN.
        if (!holds(f.dir, f.base, f.st)) {
            errno = EAGAIN;
            return false;
        }
        return renameat(f.dir, tmp, f.dir, f.base) == 0;
    }
    // For a new name the rename must fail if something has appeared there, rather than replace it.
    if (renameat2(f.dir, tmp, f.dir, f.base, RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the exclusive rename: a hard link fails the same way.
    if (linkat(f.dir, tmp, f.dir, f.base, 0) != 0) return false;
    // The file has two names after the link; dropping the temporary one completes the move.
    unlinkat(f.dir, tmp, 0);
    return true;
}

void unmake(const found_file& f, const char* tmp) {
    int e = errno;
    if (tmp[0] != '\0') unlinkat(f.dir, tmp, 0);
    // Removes the created file only while the name still leads to it.
    if (f.made && holds(f.dir, f.base, f.st)) unlinkat(f.dir, f.base, 0);
    errno = e;
}

void sync_dir(int dir) {
    // The directory is opened again for reading because fsync does not work on an O_PATH
    // descriptor.
    int fd = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        // Makes the rename itself last through a crash. Errors go unreported, as the new file is
        // already in place.
        fsync(fd);
        close(fd);
    }
}

}  // namespace kavrin_file
