// Random message streams from QEMU's side of a proxy socket, served by one
// of the default machine's boards: headers with any command and byte
// count, data cut short, descriptors with any command, RAM regions at any
// address, size and offset, and the BAR and configuration cycles (and the
// DMA they start) that follow.  Besides the sanitizers' findings, a
// descriptor the input leaves open (one the board neither keeps nor
// closes), one open before it that it closed or replaced, or a reply where
// none is due, stops the run.
//
// The input is a run of records: one byte of descriptors (bits 0-3 how
// many, up to 10; bit 4 + i set: descriptor i an eventfd, else the guest's
// RAM, a 64 KiB memfd), one byte of length, then that many bytes sent as
// they are with the descriptors on the first.  The first byte of the input
// picks the board.
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "board/served_chip.h"
#include "board/wire.h"
#include "platform/sim/sim.h"

namespace {

// An open descriptor: its number and the file it names.
struct OpenFile {
    int fd;
    dev_t dev;
    ino_t ino;
    bool operator==(const OpenFile&) const = default;
};

std::vector<OpenFile> open_files() {
    std::vector<OpenFile> v;
    struct stat st;
    for (int fd = 0; fd < 1024; ++fd)
        if (fstat(fd, &st) == 0) v.push_back(OpenFile{fd, st.st_dev, st.st_ino});
    return v;
}

bool send_record(int sock, const uint8_t* p, size_t len, int ram, int fd_kinds) {
    int fds[10];
    const int nfds = (fd_kinds & 0xF) > 10 ? 10 : fd_kinds & 0xF;
    for (int i = 0; i < nfds; ++i)
        fds[i] = i < 4 && (fd_kinds >> (4 + i) & 1) ? eventfd(0, EFD_CLOEXEC) : dup(ram);
    const bool ok = board::send_with_fds(sock, p, len, fds, nfds, MSG_DONTWAIT);
    for (int i = 0; i < nfds; ++i) close(fds[i]);  // the board holds its own copies
    return ok;
}

// How many replies the board has sent (24 bytes each), read off the socket.
size_t drain_replies(int sock) {
    unsigned char buf[4096];
    size_t bytes = 0;
    for (ssize_t n; (n = recv(sock, buf, sizeof buf, MSG_DONTWAIT)) > 0;) bytes += size_t(n);
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The whole stream sits in the socket's buffer before the board reads it.
    if (size < 1 || size > 16384) return 0;
    static const int ram = [] {
        const int fd = memfd_create("guest-ram", MFD_CLOEXEC);
        if (fd < 0 || ftruncate(fd, 0x10000) != 0) __builtin_trap();
        return fd;
    }();
    // What is open is taken afresh for each input, not once for the run:
    // between inputs libFuzzer and the sanitizers open descriptors of their
    // own (the symbolizer started to name the first newly covered function
    // keeps two pipes to it until the process ends), and those are not the
    // board's.  Everything this input opens is closed again by its end.
    const std::vector<OpenFile> before = open_files();

    auto m = sim::build_default_machine();
    static const int devs[] = {0xb, 0xc, 0xd};
    const int dev = devs[data[0] % 3];
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) __builtin_trap();
    int sndbuf = 1 << 20;
    setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof sndbuf);
    {
        auto chip = std::make_unique<board::ServedChip>(sv[1], m->function_at(0, dev, 0), *m,
                                                        dev << 3);
        for (size_t at = 1; at + 2 <= size;) {
            const int fd_kinds = data[at];
            size_t len = data[at + 1];
            at += 2;
            if (len > size - at) len = size - at;
            if (len > 0 && !send_record(sv[0], data + at, len, ram, fd_kinds)) break;
            at += len;
        }
        // The end of the stream: a message cut short ends at once rather
        // than after the wait for its rest.
        shutdown(sv[0], SHUT_WR);
        for (;;) {
            std::string error;
            const int r = chip->handle(&error);
            if (r <= 0) break;
            if (chip->resample_fd() >= 0) {
                pollfd pf{chip->resample_fd(), POLLIN, 0};
                if (poll(&pf, 1, 0) == 1) chip->resample();
            }
            // Each message answers with one RET at most.
            if (drain_replies(sv[0]) > 24) __builtin_trap();
        }
    }
    close(sv[0]);
    // The board's socket, its interrupt descriptors and every descriptor
    // that came with a message are closed by now, and nothing else is.
    if (open_files() != before) __builtin_trap();
    return 0;
}
