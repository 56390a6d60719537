// Writing a file the user named (kavrin/save_file.h).
#include "kavrin/save_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace kavrin_file {

static void release(save_target* t) {
    if (t->pipe_held) sigaction(SIGPIPE, &t->pipe_action, nullptr);
    t->pipe_held = false;
    forget(&t->file);
    t->tmp[0] = '\0';
    t->fp = nullptr;
}

// Gives up, with errno as the failure left it.
static FILE* refuse(save_target* t) {
    int e = errno;
    if (t->tmp[0] != '\0' || t->file.made) unmake(t->file, t->tmp);
    release(t);
    errno = e;
    return nullptr;
}

// The descriptor of the program's own output (standard output or error)
// that is the file st describes, or -1.
static int own_output(const struct stat& st) {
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
static FILE* write_in_place(const char* name, int own, save_target* t) {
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

FILE* save_open(const char* name, save_target* t) {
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

bool save_commit(save_target* t) {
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

void save_abandon(save_target* t) {
    int e = errno;
    if (t->fp != nullptr) std::fclose(t->fp);
    if (t->tmp[0] != '\0' || t->file.made) unmake(t->file, t->tmp);
    release(t);
    errno = e;
}

}  // namespace kavrin_file
