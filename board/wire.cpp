// Reading and writing the proxy device's messages.
#include "board/wire.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace board {

// Moves framed messages over a stream socket. Reading takes the header and its descriptors in one
// recvmsg and the data in further reads, into a Message the caller supplies. read_message enforces
// only the array limits, so check_message must run before the data is decoded with u32 or u64,
// which test no bounds. Descriptors in a message that was read belong to the caller, and close_fds
// releases the ones left. For sending, send_ret builds on send_message, which builds on
// send_with_fds.
uint32_t Message::u32(size_t at) const {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | data[at + i];
    return v;
}

// Works from the highest byte down so that the first ends up lowest: 00 01 and six zeros give 256.
// Bytes beyond size hold leftovers, not zeros.
uint64_t Message::u64(size_t at) const {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | data[at + i];
    return v;
}

void Message::close_fds() {
    // A negative entry counts as taken, so whoever keeps a descriptor must overwrite its entry
    // before this runs.
    for (int i = 0; i < nfds; ++i)
        if (fds[i] >= 0) close(fds[i]);
    nfds = 0;
}

bool check_message(const Message& m, std::string* error) {
    struct Shape {
        uint64_t size;
        int min_fds, max_fds;
    };
    Shape s;
    switch (m.command) {
        // 192 bytes are 24 for each of eight regions; the size stays the same when fewer
        // descriptors come.
        case SYNC_SYSMEM: s = {192, 0, MAX_REGIONS}; break;
        case PCI_CFGWRITE:
        case PCI_CFGREAD: s = {12, 0, 0}; break;
        case BAR_WRITE:
        case BAR_READ: s = {24, 0, 0}; break;
        case SET_IRQFD: s = {0, 2, 2}; break;
        case DEVICE_RESET: s = {0, 0, 0}; break;
        // RET ends up here too: it is a reply, not a command.
        default: *error = "unknown command " + std::to_string(m.command); return false;
    }
    if (m.size != s.size) {
        *error = "command " + std::to_string(m.command) + " with " + std::to_string(m.size) +
                 " bytes of data (" + std::to_string(s.size) + " expected)";
        return false;
    }
    if (m.nfds < s.min_fds || m.nfds > s.max_fds) {
        *error = "command " + std::to_string(m.command) + " with " + std::to_string(m.nfds) +
                 " descriptors";
        return false;
    }
    return true;
}

namespace {

// Reads len bytes into p, waiting at most timeout_ms for each part.  1: all
// read; 0: the socket closed first (*error says so); -1: no more data came
// in time, or an error.
int read_rest(int fd, unsigned char* p, size_t len, int timeout_ms, std::string* error) {
    size_t got = 0;
    while (got < len) {
        // The rest is normally there already: wait only when it is not.
        ssize_t n = recv(fd, p + got, len - got, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd pf{fd, POLLIN, 0};
            // The timeout starts anew with each wait, so data arriving in pieces may take longer
            // in total.
            int r = poll(&pf, 1, timeout_ms);
            if (r == 0) {
                *error = "message cut short (no more data came)";
                return -1;
            }
            // Data, a hangup or an interrupted poll all lead back to recv, which tells them apart.
            continue;
        }
        if (n < 0) {
            *error = std::string("cannot read the socket: ") + std::strerror(errno);
            return -1;
        }
        if (n == 0) {
            *error = "message cut short (the socket closed)";
            return 0;
        }
        got += size_t(n);
    }
    return 1;
}

}  // namespace

int read_message(int fd, Message* m, std::string* error, int rest_timeout_ms) {
    unsigned char header[HEADER_SIZE];
    // Room for more descriptors than any command carries, so that too many
    // are seen as such rather than cut silently.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * MAX_FDS * 2)];
    iovec iov{header, sizeof header};
    msghdr mh{};
    mh.msg_iov = &iov;
    mh.msg_iovlen = 1;
    mh.msg_control = control;
    mh.msg_controllen = sizeof control;
    ssize_t n;
    do {
        // On a blocking socket this waits without limit for a message to begin. Close-on-exec is
        // set as the descriptors arrive, leaving no moment in which a child could inherit them.
        n = recvmsg(fd, &mh, MSG_CMSG_CLOEXEC);
    } while (n < 0 && errno == EINTR);
    // Descriptors still listed from an earlier message are forgotten here, not closed, so call
    // close_fds before reusing m.
    m->nfds = 0;
    if (n < 0) {
        *error = std::string("cannot read the socket: ") + std::strerror(errno);
        return -1;
    }
    // *error stays untouched, which tells a close between messages from one inside a message.
    if (n == 0) return 0;
    int extra = 0;
    for (cmsghdr* c = CMSG_FIRSTHDR(&mh); c != nullptr; c = CMSG_NXTHDR(&mh, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
        // The length includes the control header: two 4-byte descriptors leave 8 bytes after the
        // subtraction, so count is 2.
        const int count = int((c->cmsg_len - CMSG_LEN(0)) / sizeof(int));
        for (int i = 0; i < count; ++i) {
            int d;
            std::memcpy(&d, CMSG_DATA(c) + i * sizeof(int), sizeof d);
            if (m->nfds < MAX_FDS)
                m->fds[m->nfds++] = d;
            else {
                // Received descriptors are already open in this process, so the surplus would leak
                // if merely skipped.
                close(d);
                ++extra;
            }
        }
    }
    if (extra > 0 || (mh.msg_flags & MSG_CTRUNC)) {
        m->close_fds();
        *error = "more than " + std::to_string(MAX_FDS) + " descriptors in one message";
        return -1;
    }
    // A stream may split the header: after 10 bytes, 6 more go to header + 10. The descriptors
    // came with the first part, so plain recv will do.
    if (size_t(n) < HEADER_SIZE) {
        if (const int r = read_rest(fd, header + n, HEADER_SIZE - size_t(n), rest_timeout_ms,
                                    error);
            r != 1) {
            m->close_fds();
            return r;
        }
    }
    m->command = uint32_t(header[0]) | uint32_t(header[1]) << 8 | uint32_t(header[2]) << 16 |
                 uint32_t(header[3]) << 24;
    m->size = 0;
    for (int i = 15; i >= 8; --i) m->size = m->size << 8 | header[i];
    // Must precede the read, since data holds only MAX_DATA bytes. The refused data stays in the
    // stream, so the next read would not begin at a header.
    if (m->size > MAX_DATA) {
        m->close_fds();
        *error = "command " + std::to_string(m->command) + " with " + std::to_string(m->size) +
                 " bytes of data";
        return -1;
    }
    if (m->size > 0) {
        if (const int r = read_rest(fd, m->data, size_t(m->size), rest_timeout_ms, error);
            r != 1) {
            m->close_fds();
            return r;
        }
    }
    return 1;
}

bool send_message(int fd, uint32_t command, const void* data, size_t size, const int* fds,
                  int nfds) {
    unsigned char buf[HEADER_SIZE + MAX_DATA];
    if (size > MAX_DATA) return false;
    // Clears the padding in bytes 4 to 7, which would otherwise carry stack contents.
    std::memset(buf, 0, HEADER_SIZE);
    for (int i = 0; i < 4; ++i) buf[i] = uint8_t(command >> (8 * i));
    for (int i = 0; i < 8; ++i) buf[8 + i] = uint8_t(uint64_t(size) >> (8 * i));
    if (size > 0) std::memcpy(buf + HEADER_SIZE, data, size);
    // Header and data go in one call, so the descriptors travel with the header.
    return send_with_fds(fd, buf, HEADER_SIZE + size, fds, nfds);
}

bool send_with_fds(int fd, const void* bytes, size_t len, const int* fds, int nfds, int flags) {
    if (nfds < 0 || nfds > MAX_FDS * 2) return false;
    iovec iov{const_cast<void*>(bytes), len};
    msghdr mh{};
    mh.msg_iov = &iov;
    mh.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * MAX_FDS * 2)];
    if (nfds > 0) {
        mh.msg_control = control;
        // CMSG_FIRSTHDR reads this length, so it is set first. It includes the trailing padding,
        // which cmsg_len leaves out.
        mh.msg_controllen = CMSG_SPACE(sizeof(int) * size_t(nfds));
        cmsghdr* c = CMSG_FIRSTHDR(&mh);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int) * size_t(nfds));
        std::memcpy(CMSG_DATA(c), fds, sizeof(int) * size_t(nfds));
    }
    ssize_t n;
    do {
        n = sendmsg(fd, &mh, MSG_NOSIGNAL | flags);
    } while (n < 0 && errno == EINTR);
    // A partial send also counts as failure, though some bytes are then already in the stream.
    return n == ssize_t(len);
}

bool send_ret(int fd, uint64_t value) {
    unsigned char v[8];
    for (int i = 0; i < 8; ++i) v[i] = uint8_t(value >> (8 * i));
    return send_message(fd, RET, v, sizeof v);
}

}  // namespace board
