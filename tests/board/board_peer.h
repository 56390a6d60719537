// A stand-in for QEMU's end of a proxy socket: sends messages as QEMU does
// and reads the board's replies; the board's end is served in the same
// thread, one message per call.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "board/served_chip.h"
#include "board/wire.h"

namespace board_test {

inline void put64(unsigned char* p, uint64_t v) { std::memcpy(p, &v, 8); }
inline void put32(unsigned char* p, uint32_t v) { std::memcpy(p, &v, 4); }

struct Peer {
    int qemu = -1, board = -1;

    Peer() {
        int sv[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        qemu = sv[0];
        board = sv[1];
    }
    ~Peer() {
        if (qemu >= 0) close(qemu);
    }

    // The board's RET value; fails the test when no reply of 24 bytes came.
    static uint64_t reply(int fd) {
        unsigned char buf[24];
        size_t got = 0;
        while (got < sizeof buf) {
            ssize_t n = recv(fd, buf + got, sizeof buf - got, MSG_DONTWAIT);
            if (n <= 0) break;
            got += size_t(n);
        }
        EXPECT_EQ(got, sizeof buf) << "no reply";
        uint32_t cmd;
        uint64_t size, v;
        std::memcpy(&cmd, buf, 4);
        std::memcpy(&size, buf + 8, 8);
        std::memcpy(&v, buf + 16, 8);
        EXPECT_EQ(cmd, uint32_t(board::RET));
        EXPECT_EQ(size, 8u);
        return v;
    }
    // Whether the board sent anything (messages that take no reply).
    bool quiet() const {
        char c;
        return recv(qemu, &c, 1, MSG_DONTWAIT | MSG_PEEK) < 0;
    }
};

// A chip served on a peer's socket.
struct Served {
    Peer peer;
    std::unique_ptr<board::ServedChip> chip;

    Served(sim::PciFunction* f, sim::Machine& m, int devfn)
        : chip(std::make_unique<board::ServedChip>(peer.board, f, m, devfn)) {}

    void send(uint32_t cmd, const void* data, size_t size, const int* fds = nullptr, int nfds = 0) {
        ASSERT_TRUE(board::send_message(peer.qemu, cmd, data, size, fds, nfds));
        std::string error;
        ASSERT_EQ(chip->handle(&error), 1) << error;
    }
    uint64_t call(uint32_t cmd, const void* data, size_t size) {
        send(cmd, data, size);
        return Peer::reply(peer.qemu);
    }
    uint32_t cfg_read(uint32_t reg, uint32_t len) {
        unsigned char d[12] = {};
        put32(d, reg);
        put32(d + 8, len);
        return uint32_t(call(board::PCI_CFGREAD, d, sizeof d));
    }
    void cfg_write(uint32_t reg, uint32_t value, uint32_t len) {
        unsigned char d[12];
        put32(d, reg);
        put32(d + 4, value);
        put32(d + 8, len);
        EXPECT_EQ(call(board::PCI_CFGWRITE, d, sizeof d), 0u);
    }
    uint64_t bar_read(uint64_t addr, uint32_t size, bool mem = true) {
        unsigned char d[24] = {};
        put64(d, addr);
        put32(d + 16, size);
        d[20] = mem;
        return call(board::BAR_READ, d, sizeof d);
    }
    void bar_write(uint64_t addr, uint64_t value, uint32_t size, bool mem = true) {
        unsigned char d[24] = {};
        put64(d, addr);
        put64(d + 8, value);
        put32(d + 16, size);
        d[20] = mem;
        EXPECT_EQ(call(board::BAR_WRITE, d, sizeof d), 0u);
    }
    // SYNC_SYSMEM of regions {gpa, size, offset} over the descriptors.
    void sync(const uint64_t (*regions)[3], const int* fds, int n) {
        unsigned char d[192] = {};
        for (int i = 0; i < n; ++i) {
            put64(d + 8 * i, regions[i][0]);
            put64(d + 64 + 8 * i, regions[i][1]);
            put64(d + 128 + 8 * i, regions[i][2]);
        }
        send(board::SYNC_SYSMEM, d, sizeof d, fds, n);
        EXPECT_TRUE(peer.quiet()) << "SYNC_SYSMEM takes no reply";
    }
};

}  // namespace board_test
