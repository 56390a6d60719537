// Writing a file that the user named without ever losing or replacing what
// stands at the name, for the monitor's save and kavrinlx's --save-machine.
// The programs run as root on real machines, so such a write must never turn
// a device node, a FIFO, a directory or a symlink into a plain file, never
// replace a file its owner's permissions keep from us, and never leave a
// half-written file where the old one stood: a regular file (or the file a
// symlink leads to) gets its new contents through a complete file of its own
// renamed over it; a device, FIFO or socket is written as it is; anything
// else is refused as an open failure.
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "kavrin/replace_file.h"

namespace kavrin_file {

struct save_target {
    FILE* fp;    // where the contents go
    char* tmp;   // the new file beside the target, null when writing in place
    char* path;  // the target after its symlinks (what the new file replaces)
    bool fresh;  // nothing stood at path: the new file must not replace anything
    bool pipe_held;                // SIGPIPE is ignored while the save writes in place
    struct sigaction pipe_action;  // what SIGPIPE did before
};

// Opens name for writing; null when it cannot be written (errno says why),
// which leaves everything as it was.
inline FILE* save_open(const char* name, save_target* t);
// Flushes the contents to disk and puts them in place; false when that
// failed (errno says why), with the old file as it was.  Frees what
// save_open took.
inline bool save_commit(save_target* t);
// Drops the new contents after a write error: the old file stays (errno as
// the error left it).
inline void save_abandon(save_target* t);

namespace detail {

inline void release(save_target* t) {
    if (t->pipe_held) sigaction(SIGPIPE, &t->pipe_action, nullptr);
    t->pipe_held = false;
    std::free(t->tmp);
    std::free(t->path);
    t->tmp = t->path = nullptr;
    t->fp = nullptr;
}

// Gives up, with errno as the failure left it.
inline FILE* refuse(save_target* t) {
    int e = errno;
    release(t);
    errno = e;
    return nullptr;
}

// The descriptor of the program's own output (standard output or error)
// that is the file st describes, or -1.
inline int own_output(const struct stat& st) {
    for (int fd = 1; fd <= 2; ++fd) {
        struct stat out;
        if (fstat(fd, &out) == 0 && same_file(out, st)) return fd;
    }
    return -1;
}

// Not a file to replace: written where it is, as the user named it.  Into
// the program's own output it goes through that output's descriptor, at its
// place, after what was printed so far, so that nothing printed before or
// after it is overwritten or cut off.  The reader of a pipe may go away
// before the save is written: that is a save that failed (EPIPE), not the
// end of the monitor.
inline FILE* write_in_place(const char* name, const struct stat& st, save_target* t) {
    std::fflush(stdout);
    struct sigaction ignore{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    t->pipe_held = sigaction(SIGPIPE, &ignore, &t->pipe_action) == 0;
    int own = own_output(st);
    if (own < 0) {
        t->fp = std::fopen(name, "w");
    } else {
        int fd = dup(own);
        t->fp = fd >= 0 ? fdopen(fd, "w") : nullptr;
        if (t->fp == nullptr && fd >= 0) close(fd);
    }
    return t->fp != nullptr ? t->fp : refuse(t);
}

}  // namespace detail

inline FILE* save_open(const char* name, save_target* t) {
    using namespace detail;
    *t = save_target{};
    t->path = final_target(name);
    if (t->path == nullptr) return nullptr;
    struct stat st, named;
    int fd = -1;
    bool found = lstat(t->path, &st) == 0;
    if (!found && errno != ENOENT) return refuse(t);
    // The kernel may reach another file than the walk of the links did: the
    // links of a process's descriptors (/dev/stdout, /dev/fd/N) read as
    // "pipe:[N]" or as the path an open file had.  What the kernel reaches,
    // and the program's own output (which a new file at its name would cut
    // off), are written where they stand.
    if (stat(name, &named) == 0 && (!found || !same_file(st, named) || own_output(named) >= 0)) {
        if (!S_ISDIR(named.st_mode)) return write_in_place(name, named, t);
        errno = EISDIR;
        return refuse(t);
    }
    if (!found) {
        // A new file gets the mode that creating it directly would give.
        t->fresh = true;
        fd = make_sibling(t->path, 0666, &t->tmp);
    } else if (S_ISREG(st.st_mode)) {
        // Refused as opening it for writing would be: its own permissions,
        // a read-only file system, an immutable file.
        if (faccessat(AT_FDCWD, t->path, W_OK, AT_EACCESS) != 0) return refuse(t);
        fd = make_sibling(t->path, 0600, &t->tmp);
        if (fd >= 0) take_identity(fd, st);
    } else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) || S_ISFIFO(st.st_mode) ||
               S_ISSOCK(st.st_mode)) {
        return write_in_place(name, st, t);
    } else {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;  // a directory, or whatever else stands there
        return refuse(t);
    }
    if (fd < 0) return refuse(t);
    t->fp = fdopen(fd, "w");
    if (t->fp == nullptr) {
        int e = errno;
        close(fd);
        save_abandon(t);
        errno = e;
    }
    return t->fp;
}

inline bool save_commit(save_target* t) {
    using detail::release;
    bool ok = std::fflush(t->fp) == 0 && std::ferror(t->fp) == 0;
    if (ok && t->tmp != nullptr) ok = fsync(fileno(t->fp)) == 0;
    if (std::fclose(t->fp) != 0) ok = false;
    t->fp = nullptr;
    if (t->tmp != nullptr) {
        if (ok) ok = t->fresh ? place_new(t->tmp, t->path) : std::rename(t->tmp, t->path) == 0;
        int e = errno;
        if (ok) sync_dir(t->path);
        else unlink(t->tmp);
        errno = e;
    }
    release(t);
    return ok;
}

inline void save_abandon(save_target* t) {
    using detail::release;
    int e = errno;
    if (t->fp != nullptr) std::fclose(t->fp);
    if (t->tmp != nullptr) unlink(t->tmp);
    release(t);
    errno = e;
}

}  // namespace kavrin_file
