// The safe write behind save.  The monitor runs as root on real machines, so
// a save must never turn a device node, a FIFO, a directory or a symlink into
// a plain file, never replace a file its owner's permissions keep from us, and
// never leave a half-written file where the old one stood.
#include "shell/save_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Symlinks followed further than this are taken as a loop, as the kernel does.
constexpr int MAX_LINK_HOPS = 40;

char* copy_of(const char* s, size_t n) {
    char* p = static_cast<char*>(std::malloc(n + 1));
    if (p == nullptr) return nullptr;
    std::memcpy(p, s, n);
    p[n] = '\0';
    return p;
}

// Length of the directory part of path, with its slash (0: the current one).
size_t dir_len(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash == nullptr ? 0 : size_t(slash - path) + 1;
}

// The file that name leads to once the symlinks of its last part are
// followed (a relative link is read from the link's own directory); it may
// not exist yet.  Null on a loop, an unreadable link or no memory.
char* final_target(const char* name) {
    char* p = copy_of(name, std::strlen(name));
    for (int hops = 0; p != nullptr && hops < MAX_LINK_HOPS; hops++) {
        struct stat st;
        if (lstat(p, &st) != 0 || !S_ISLNK(st.st_mode)) return p;
        char link[4096];
        ssize_t n = readlink(p, link, sizeof link);
        if (n <= 0 || size_t(n) >= sizeof link) break;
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
    std::free(p);
    return nullptr;
}

// A new, empty file beside path under a name that this process alone makes
// (its pid and a count, created exclusively): two programs saving to one
// name at the same moment never write into each other's file.
int make_sibling(const char* path, mode_t mode, char** tmp) {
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

// Puts the finished file at path where nothing stood when the save began;
// should something have appeared there meanwhile, it is left alone.
bool place_new(const char* tmp, const char* path) {
    if (renameat2(AT_FDCWD, tmp, AT_FDCWD, path, RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the exclusive rename: a hard link fails the same way.
    if (link(tmp, path) != 0) return false;
    unlink(tmp);
    return true;
}

// The rename itself is on disk only once the directory is.
void sync_dir(const char* path) {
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

void release(save_target* t) {
    std::free(t->tmp);
    std::free(t->path);
    t->tmp = t->path = nullptr;
    t->fp = nullptr;
}

FILE* refuse(save_target* t) {
    release(t);
    return nullptr;
}

}  // namespace

FILE* save_open(const char* name, save_target* t) {
    *t = save_target{nullptr, nullptr, nullptr, false};
    t->path = final_target(name);
    if (t->path == nullptr) return nullptr;
    struct stat st;
    int fd = -1;
    if (lstat(t->path, &st) != 0) {
        if (errno != ENOENT) return refuse(t);
        // A new file gets the mode that creating it directly would give.
        t->fresh = true;
        fd = make_sibling(t->path, 0666, &t->tmp);
    } else if (S_ISREG(st.st_mode)) {
        // Refused as opening it for writing would be: its own permissions,
        // a read-only file system, an immutable file.
        if (faccessat(AT_FDCWD, t->path, W_OK, AT_EACCESS) != 0) return refuse(t);
        fd = make_sibling(t->path, 0600, &t->tmp);
        if (fd >= 0) {
            // The new file is the old one with new contents: same owner (when
            // we may give it) and mode.
            if (st.st_uid != geteuid() || st.st_gid != getegid())
                (void)!fchown(fd, st.st_uid, st.st_gid);
            fchmod(fd, st.st_mode & 07777);
        }
    } else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) || S_ISFIFO(st.st_mode) ||
               S_ISSOCK(st.st_mode)) {
        // Not a file to replace: written where it is, as the user named it.
        t->fp = std::fopen(name, "w");
        return t->fp != nullptr ? t->fp : refuse(t);
    } else {
        return refuse(t);  // a directory, or whatever else stands there
    }
    if (fd < 0) return refuse(t);
    t->fp = fdopen(fd, "w");
    if (t->fp == nullptr) {
        close(fd);
        save_abandon(t);
    }
    return t->fp;
}

bool save_commit(save_target* t) {
    bool ok = std::fflush(t->fp) == 0 && std::ferror(t->fp) == 0;
    if (ok && t->tmp != nullptr) ok = fsync(fileno(t->fp)) == 0;
    if (std::fclose(t->fp) != 0) ok = false;
    t->fp = nullptr;
    if (t->tmp != nullptr) {
        if (ok) ok = t->fresh ? place_new(t->tmp, t->path) : std::rename(t->tmp, t->path) == 0;
        if (ok) sync_dir(t->path);
        else unlink(t->tmp);
    }
    release(t);
    return ok;
}

void save_abandon(save_target* t) {
    if (t->fp != nullptr) std::fclose(t->fp);
    if (t->tmp != nullptr) unlink(t->tmp);
    release(t);
}
