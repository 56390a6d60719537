// Writing a file that the user named without ever losing or replacing what
// stands at the name, for the monitor's save and kavrinlx's --save-machine.
// The programs run as root on real machines, so such a write must never turn
// a device node, a FIFO, a directory or a symlink into a plain file, never
// replace a file its owner's permissions keep from us, and never leave a
// half-written file where the old one stood: a regular file (or the file a
// symlink leads to) gets its new contents through a complete file of its own
// renamed over it; a device, FIFO or socket is written as it is; anything
// else is refused as an open failure.  The kernel resolves the name, so what
// it would refuse to follow or open is refused too (replace_file.h).
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kavrin/replace_file.h"

namespace kavrin_file {

struct save_target {
    FILE* fp;              // where the contents go
    found_file file;       // the regular file replaced, or the place of a new one
    char tmp[16];          // the new file's name in file.dir; empty when writing in place
    bool beside;           // save_open failed making the new file beside the target
    int lost;              // what of the old file's owner and group the new one lacks
    int lost_errno;        // and why
    bool pipe_held;                // SIGPIPE is ignored while the save writes in place
    struct sigaction pipe_action;  // what SIGPIPE did before
};

// Opens name for writing; null when it cannot be written (errno says why,
// and t->beside whether it was the new file beside the target that could
// not be made), which leaves everything as it was.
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
    forget(&t->file);
    t->tmp[0] = '\0';
    t->fp = nullptr;
}

// Gives up, with errno as the failure left it.
inline FILE* refuse(save_target* t) {
    int e = errno;
    if (t->tmp[0] != '\0' || t->file.made) unmake(t->file, t->tmp);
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
// end of the monitor.  Opening a FIFO waits for its reader, as "> name" does.
inline FILE* write_in_place(const char* name, int own, save_target* t) {
    std::fflush(stdout);
    struct sigaction ignore{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    t->pipe_held = sigaction(SIGPIPE, &ignore, &t->pipe_action) == 0;
    int fd = own >= 0 ? dup(own) : open(name, O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
    t->fp = fd >= 0 ? fdopen(fd, "w") : nullptr;
    if (t->fp == nullptr && fd >= 0) close(fd);
    return t->fp != nullptr ? t->fp : refuse(t);
}

}  // namespace detail

inline FILE* save_open(const char* name, save_target* t) {
    using namespace detail;
    *t = save_target{};
    struct stat st;
    int fd = -1;
    if (probe(name, &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            errno = EISDIR;
            return refuse(t);
        }
        // The program's own output (a new file at its name would cut it
        // off), and what is no regular file, are written where they stand.
        int own = own_output(st);
        if (own >= 0 || !S_ISREG(st.st_mode)) return write_in_place(name, own, t);
        if (!open_existing(name, &t->file)) return refuse(t);
        fd = make_sibling(t->file.dir, 0600, t->tmp);
        if (fd >= 0) t->lost = take_identity(fd, t->file.st);
        t->lost_errno = errno;
    } else if (errno == ENOENT) {
        if (!find_new(name, &t->file)) return refuse(t);
        // A new file gets the mode that creating it directly would give.
        fd = make_sibling(t->file.dir, 0666, t->tmp);
        if (fd >= 0 && t->file.made) take_identity(fd, t->file.st);
    } else {
        return refuse(t);
    }
    if (fd < 0) {
        t->beside = true;
        return refuse(t);
    }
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
    if (ok && t->tmp[0] != '\0') ok = fsync(fileno(t->fp)) == 0;
    int e = errno;
    if (std::fclose(t->fp) != 0 && ok) {
        ok = false;
        e = errno;
    }
    t->fp = nullptr;
    if (t->tmp[0] != '\0') {
        if (ok && !place(t->file, t->tmp)) {
            ok = false;
            e = errno;
        }
        if (ok) sync_dir(t->file.dir);
        else unmake(t->file, t->tmp);
    }
    release(t);
    errno = e;
    return ok;
}

inline void save_abandon(save_target* t) {
    using detail::release;
    int e = errno;
    if (t->fp != nullptr) std::fclose(t->fp);
    if (t->tmp[0] != '\0' || t->file.made) unmake(t->file, t->tmp);
    release(t);
    errno = e;
}

}  // namespace kavrin_file
