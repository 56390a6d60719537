// The history kept across runs (KAVRIN_HISTORY): the ring starts with the
// file's last lines, and every line the ring stores is appended to the file.
// The ring itself, its size and its recall are unchanged; the file is only
// where lines come from at the start and go to as they are stored.  A file
// that cannot be read or written costs one line on the error stream and the
// history goes on in the ring alone.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "shell/cmdlin.h"

namespace {

// Enough of the file's end for every line the 4000-byte ring can hold.
constexpr size_t TAIL_BYTES = 4096;
constexpr size_t LINE_CHARS = 255;

char* file_path = nullptr;  // null: no file, or it failed once

void give_up(const char* what) {
    // On a line of its own, after whatever was printed.
    std::fflush(stdout);
    std::fprintf(stderr, "history file %s: %s: %s\n", file_path, what, std::strerror(errno));
    std::free(file_path);
    file_path = nullptr;
}

// One line of the file into the ring, as the line reader stores a typed one:
// at most 255 characters, an empty line not at all.  A damaged file's control
// bytes (an escape sequence among them) would act on the terminal when the
// line is recalled: they are kept as '?'.
void store(const char* text, size_t len) {
    char line[LINE_CHARS + 1];
    size_t n = 0;
    for (size_t i = 0; i < len && n < LINE_CHARS; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\0' || c == '\r') continue;
        line[n++] = (c < ' ' && c != '\t') || c == 0x7F ? '?' : char(c);
    }
    if (n == 0) return;
    line[n] = '\0';
    curr_line += save_cmd_line(line);
    if (curr_line < 0) curr_line = 0;
}

// Reads the file's last TAIL_BYTES (a pipe or device is not read: it could
// wait for a writer) and stores its complete lines, oldest first.
bool load(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0) return false;
    if (!S_ISREG(st.st_mode)) return true;
    off_t from = st.st_size > off_t(TAIL_BYTES) ? st.st_size - off_t(TAIL_BYTES) : 0;
    char buf[TAIL_BYTES];
    size_t have = 0;
    while (have < sizeof buf) {
        ssize_t n = pread(fd, buf + have, sizeof buf - have, from + off_t(have));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        have += size_t(n);
    }
    size_t start = 0;
    // Read from inside the file: the first line may be cut, so it is skipped.
    if (from > 0) {
        while (start < have && buf[start] != '\n') ++start;
        ++start;
    }
    for (size_t i = start; i < have; ++i) {
        if (buf[i] != '\n') continue;
        store(buf + start, i - start);
        start = i + 1;
    }
    if (start < have) store(buf + start, have - start);  // a last line without its newline
    return true;
}

}  // namespace

void history_file(const char* path) {
    std::free(file_path);
    file_path = nullptr;
    if (path == nullptr || *path == '\0') return;
    file_path = strdup(path);
    if (file_path == nullptr) return;
    int fd = open(file_path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // A file that does not exist yet is made by the first line stored.
        if (errno != ENOENT) give_up("cannot be read");
        return;
    }
    bool ok = load(fd);
    int e = errno;
    close(fd);
    errno = e;
    if (!ok) give_up("cannot be read");
}

void history_file_add(const char* cmdlin) {
    if (file_path == nullptr) return;
    // Opened for each line, so that two sessions on one file interleave
    // whole lines and nothing stays open while the user types.
    int flags = O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC;
    int fd = open(file_path, O_RDWR | flags, 0600);
    if (fd < 0 && errno == EACCES) fd = open(file_path, O_WRONLY | flags, 0600);
    if (fd < 0) {
        give_up("cannot be written");
        return;
    }
    // A last line without its newline (an editor, a cut-off write) is ended
    // first, or the line stored now would be glued to it.
    size_t len = std::strlen(cmdlin);
    char line[LINE_CHARS + 3];
    size_t at = 0;
    struct stat st;
    char last = '\n';
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && pread(fd, &last, 1, st.st_size - 1) == 1 &&
        last != '\n')
        line[at++] = '\n';
    std::memcpy(line + at, cmdlin, len);
    at += len;
    line[at++] = '\n';
    ssize_t n;
    do n = write(fd, line, at);
    while (n < 0 && errno == EINTR);
    bool failed = n != ssize_t(at);
    int e = n < 0 ? errno : ENOSPC;  // a short write: the disk is full
    if (close(fd) != 0 && !failed) {
        failed = true;
        e = errno;
    }
    if (failed) {
        errno = e;
        give_up("cannot be written");
    }
}
