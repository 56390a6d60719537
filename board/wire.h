// The messages of QEMU's PCI proxy device on its UNIX stream socket: a
// 16-byte little-endian header (command, padding, byte count of the data),
// the data, and up to eight descriptors as ancillary data of the header.
// Replies are RET with one 64-bit value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace board {

enum Command : uint32_t {
    SYNC_SYSMEM = 0,
    RET = 1,
    PCI_CFGWRITE = 2,
    PCI_CFGREAD = 3,
    BAR_WRITE = 4,
    BAR_READ = 5,
    SET_IRQFD = 6,
    DEVICE_RESET = 7,
};

constexpr int MAX_FDS = 8;
constexpr size_t HEADER_SIZE = 16;
// The largest data any command carries (SYNC_SYSMEM's eight regions).
constexpr size_t MAX_DATA = 192;
constexpr int MAX_REGIONS = 8;

struct Message {
    uint32_t command = 0;
    uint64_t size = 0;
    unsigned char data[MAX_DATA];
    int fds[MAX_FDS];
    int nfds = 0;

    uint32_t u32(size_t at) const;
    uint64_t u64(size_t at) const;
    // Closes the descriptors that no one took.
    void close_fds();
};

// The data and descriptors each command must carry: false with *error set
// when m breaks them.
bool check_message(const Message& m, std::string* error);

// Reads one message from fd.  1: a message; 0: the peer closed the socket,
// between messages or (with *error set) in the middle of one, as a peer
// that dies does; -1: *error says what went wrong (a message whose rest
// does not come, a data count beyond any command's, too many descriptors,
// a read error).
// The rest of a message whose header has come must follow within
// rest_timeout_ms.
int read_message(int fd, Message* m, std::string* error, int rest_timeout_ms = 5000);

// Sends RET with value; false when the socket takes it not.
bool send_ret(int fd, uint64_t value);

// Sends len bytes as they are, with nfds descriptors (at most 2 * MAX_FDS)
// on the first; flags are sendmsg's besides MSG_NOSIGNAL.  True when all
// went.
bool send_with_fds(int fd, const void* bytes, size_t len, const int* fds, int nfds, int flags = 0);

// Sends a message (tests stand in for QEMU with it); false on error.
bool send_message(int fd, uint32_t command, const void* data, size_t size, const int* fds = nullptr,
                  int nfds = 0);

}  // namespace board
