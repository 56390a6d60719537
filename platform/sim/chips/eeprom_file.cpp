// Reading and rewriting a board's EEPROM persistence file.
#include "platform/sim/chips/eeprom_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "kavrin/replace_file.h"
#include "platform/sim/shown_token.h"

namespace sim {

namespace {

constexpr uint64_t MAX_STORE_BYTES = 1 << 20;  // far more than any image; a device never ends

// The words of a store's text; *count says how many it gave.
bool parse_eeprom_text(const std::string& text, const std::string& path, uint16_t loaded[64], int* count,
                       std::string* error) {
    for (int i = 0; i < 64; ++i) loaded[i] = 0xFFFF;
    int n = 0;
    std::istringstream in(text);
    std::string line;
    for (int lineno = 1; std::getline(in, line); ++lineno) {
        if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream words_in(line);
        std::string tok;
        while (words_in >> tok) {
            const char* p = tok.c_str();
            if (tok.size() > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
            char* end = nullptr;
            errno = 0;
            unsigned long v = std::strtoul(p, &end, 16);
            if (*p == '\0' || *end != '\0' || errno != 0 || v > 0xFFFF || *p == '-' ||
                *p == '+') {
                *error =
                    path + ":" + std::to_string(lineno) + ": bad EEPROM word '" + shown_token(tok) + "'";
                return false;
            }
            if (n == 64) {
                *error = path + ":" + std::to_string(lineno) + ": more than 64 EEPROM words";
                return false;
            }
            loaded[n++] = uint16_t(v);
        }
    }
    *count = n;
    return true;
}

// The whole text behind fd; false with *error on a read error.
bool read_text(int fd, const std::string& path, std::string* text, std::string* error) {
    char buf[4096];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = path + ":0: read error: " + std::strerror(errno);
            return false;
        }
        if (n == 0 || text->size() > MAX_STORE_BYTES) return true;
        text->append(buf, size_t(n));
    }
}

std::string image_text(const uint16_t words[64]) {
    std::string out = "# serial EEPROM, 64 words, word 0 first\n";
    char buf[8];
    for (int i = 0; i < 64; ++i) {
        std::snprintf(buf, sizeof buf, "%04x%c", unsigned(words[i]), (i % 8) == 7 ? '\n' : ' ');
        out += buf;
    }
    return out;
}

bool write_all(int fd, const std::string& text) {
    for (size_t done = 0; done < text.size();) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// The lock on the store's file open at fd: false when another program holds it.
bool lock_store(int fd) {
    while (flock(fd, LOCK_EX | LOCK_NB) != 0)
        if (errno != EINTR) return false;
    return true;
}

// The store at path, opened for reading, and whether this program now holds
// it (*locked).  The holder puts each new file in place before it lets go
// of the old one, so a lock won on a file that is no longer at the name was
// only let go of by a holder that goes on: the name is opened again.  A
// FIFO or a device is never waited on, and is refused (EINVAL).
int open_store(const char* path, bool* locked) {
    for (;;) {
        int fd = store_open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return -1;
        struct stat held, named;
        if (fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
            close(fd);
            errno = EINVAL;
            return -1;
        }
        *locked = lock_store(fd);
        if (!*locked || stat(path, &named) != 0 || kavrin_file::same_file(held, named)) return fd;
        close(fd);
    }
}

// Whether fd is open on the file st describes.
bool is_file(int fd, const struct stat& st) {
    struct stat at;
    return fd >= 0 && fstat(fd, &at) == 0 && kavrin_file::same_file(at, st);
}

}  // namespace

int (*store_open)(const char* path, int flags) = [](const char* path, int flags) { return open(path, flags); };

bool load_eeprom_file(const std::string& path, uint16_t words[64], bool* found,
                      std::string* error) {
    *found = false;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return true;
        *error = path + ":0: cannot read: " + std::strerror(errno);
        return false;
    }
    *found = true;
    std::string text;
    uint16_t loaded[64];
    int count = 0;
    bool ok = read_text(fd, path, &text, error) && parse_eeprom_text(text, path, loaded, &count, error);
    close(fd);
    if (ok)
        for (int i = 0; i < 64; ++i) words[i] = loaded[i];
    return ok;
}

EepromStore::~EepromStore() {
    if (lock_fd_ >= 0) close(lock_fd_);
}

void EepromStore::keep_in_memory() {
    in_memory_ = true;
    std::fprintf(stderr, "EEPROM file %s is in use by another program: this run keeps its EEPROM in memory\n",
                 path_.c_str());
}

bool EepromStore::attach(const std::string& path, uint16_t words[64], std::string* error) {
    path_ = path;
    bool locked = false;
    int fd = open_store(path.c_str(), &locked);
    if (fd < 0) {
        if (errno == ENOENT) return true;  // made by the first save
        *error = path + ":0: " + (errno == EINVAL ? std::string("not a regular file")
                                                  : std::string("cannot read: ") + std::strerror(errno));
        return false;
    }
    if (locked) lock_fd_ = fd;
    else keep_in_memory();
    std::string text;
    uint16_t loaded[64];
    int count = 0;
    bool ok = read_text(fd, path, &text, error) && parse_eeprom_text(text, path, loaded, &count, error);
    if (fd != lock_fd_) close(fd);
    if (!ok) return false;
    // Every image this store is given is whole, ending with a line end; a
    // file without words, or one that stops inside its last line short of
    // 64 words, was cut off and holds no image.
    bool cut = count < 64 && !text.empty() && text.back() != '\n';
    if (count == 0 || cut) {
        std::fprintf(stderr, "EEPROM file %s holds no EEPROM image: the EEPROM starts blank\n", path.c_str());
        for (int i = 0; i < 64; ++i) words[i] = 0xFFFF;
        return true;
    }
    for (int i = 0; i < 64; ++i) words[i] = loaded[i];
    return true;
}

bool EepromStore::save(const uint16_t words[64], std::string* error) {
    if (in_memory_) return true;
    // The kernel resolves the name each time, so a link put at it meanwhile
    // is followed only where the kernel would follow it.
    kavrin_file::found_file f;
    struct stat st;
    std::string what;
    if (kavrin_file::probe(path_.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) what = "not a regular file";
        else if (!kavrin_file::open_existing(path_.c_str(), &f)) what = std::strerror(errno);
    } else if (errno != ENOENT || !kavrin_file::find_new(path_.c_str(), &f)) {
        what = std::strerror(errno);
    }
    if (!what.empty()) {
        *error = path_ + ": " + what;
        return false;
    }
    if (f.fd >= 0 && !is_file(lock_fd_, f.st)) {
        // Made by another program since this one started, or put at the
        // name by someone else: whoever locked it holds it.
        if (!lock_store(f.fd) || !kavrin_file::holds(f.dir, f.base, f.st)) {
            kavrin_file::forget(&f);
            keep_in_memory();
            return true;
        }
        if (lock_fd_ >= 0) close(lock_fd_);
        lock_fd_ = fcntl(f.fd, F_DUPFD_CLOEXEC, 0);
    }
    char tmp[16];
    int fd = kavrin_file::make_sibling(f.dir, f.fd >= 0 ? 0600 : 0666, tmp);
    if (fd < 0) {
        *error = path_ + ": cannot make a new file beside it: " + std::strerror(errno);
        kavrin_file::unmake(f, tmp);
        kavrin_file::forget(&f);
        return false;
    }
    if (f.fd >= 0) {
        int lost = kavrin_file::take_identity(fd, f.st);
        if (lost != 0)
            std::fprintf(stderr, "EEPROM file %s: the new file could not keep the %s of the old one: %s\n",
                         path_.c_str(), kavrin_file::lost_text(lost), std::strerror(errno));
    }
    lock_store(fd);  // a file nobody else has seen yet
    bool placed = write_all(fd, image_text(words)) && fsync(fd) == 0 && kavrin_file::place(f, tmp);
    if (placed) {
        kavrin_file::sync_dir(f.dir);
        if (lock_fd_ >= 0) close(lock_fd_);
        lock_fd_ = fd;
        kavrin_file::forget(&f);
        return true;
    }
    bool appeared = f.fd < 0 && errno == EEXIST;
    what = std::strerror(errno);
    kavrin_file::unmake(f, tmp);
    close(fd);
    kavrin_file::forget(&f);
    if (appeared) return save(words, error);  // now it exists: whoever locked it holds it
    *error = path_ + ": " + what;
    return false;
}

bool save_eeprom_file(const std::string& path, const uint16_t words[64], std::string* error) {
    EepromStore store;
    uint16_t ignored[64];
    return store.attach(path, ignored, error) && store.save(words, error);
}

}  // namespace sim
