// Messages the board must refuse: each gets -1 and a reason, and no reply
// (an answer to a message that was not understood would shift every later
// one).  A socket closed between messages is 0, one closed inside a
// message is an error.
#include <sys/eventfd.h>

#include "platform/sim/sim.h"
#include "tests/board/board_peer.h"

using namespace board_test;

namespace {

struct Bad {
    const char* what;
    uint32_t command;
    size_t size;  // data bytes sent (zeros, except BAR cycles' size field)
    int nfds;
    uint32_t bar_size = 4;
    const char* reason;
};

const Bad bad_messages[] = {
    {"unknown command", 9, 0, 0, 4, "unknown command 9"},
    {"RET from QEMU", 1, 8, 0, 4, "unknown command 1"},
    {"short configuration read", 3, 8, 0, 4, "8 bytes of data (12 expected)"},
    {"long BAR write", 4, 32, 0, 4, "32 bytes of data (24 expected)"},
    {"BAR cycle of 3 bytes", 5, 24, 0, 3, "BAR cycle of 3 bytes"},
    {"SET_IRQFD without descriptors", 6, 0, 0, 4, "0 descriptors"},
    {"descriptors on a reset", 7, 0, 1, 4, "1 descriptors"},
    {"nine RAM regions", 0, 192, 9, 4, "more than 8 descriptors"},
    {"configuration cycle of 0 bytes", 2, 12, 0, 0, "configuration cycle of 0 bytes"},
};

TEST(BoardWire, MalformedMessagesAreRefusedUnanswered) {
    std::unique_ptr<sim::Machine> m = sim::build_default_machine();
    for (const Bad& b : bad_messages) {
        Peer peer;
        board::ServedChip chip(peer.board, m->function_at(0, 0xb, 0), *m, 0xb << 3);
        unsigned char data[192] = {};
        put32(data + 16, b.bar_size);  // a BAR cycle's size
        put32(data + 8, b.bar_size);   // a configuration cycle's length
        std::vector<int> fds;
        for (int i = 0; i < b.nfds; ++i) fds.push_back(eventfd(0, 0));
        ASSERT_TRUE(board::send_message(peer.qemu, b.command, data, b.size, fds.data(), b.nfds))
            << b.what;
        for (int fd : fds) close(fd);
        std::string error;
        EXPECT_EQ(chip.handle(&error), -1) << b.what;
        EXPECT_NE(error.find(b.reason), std::string::npos) << b.what << ": " << error;
        EXPECT_TRUE(peer.quiet()) << b.what;
    }
}

TEST(BoardWire, AHugeDataCountIsRefusedBeforeReadingIt) {
    Peer peer;
    unsigned char header[16] = {};
    header[0] = 3;
    put64(header + 8, 1ull << 40);
    ASSERT_EQ(write(peer.qemu, header, sizeof header), 16);
    board::Message msg;
    std::string error;
    EXPECT_EQ(board::read_message(peer.board, &msg, &error), -1);
    EXPECT_NE(error.find("1099511627776 bytes"), std::string::npos) << error;
    close(peer.board);
}

TEST(BoardWire, ClosedSockets) {
    struct {
        const char* what;
        size_t bytes;  // of a configuration read's 28, sent before the close
        int result;
        const char* reason;
    } cases[] = {
        {"closed between messages", 0, 0, ""},
        {"header cut", 10, 0, "cut short (the socket closed)"},
        {"data cut", 20, 0, "cut short (the socket closed)"},
    };
    for (const auto& c : cases) {
        Peer peer;
        unsigned char msg[28] = {};
        msg[0] = 3;
        msg[8] = 12;
        msg[24] = 4;
        ASSERT_EQ(write(peer.qemu, msg, c.bytes), ssize_t(c.bytes));
        close(peer.qemu);
        peer.qemu = -1;
        board::Message m;
        std::string error;
        EXPECT_EQ(board::read_message(peer.board, &m, &error), c.result) << c.what;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
        close(peer.board);
    }
}

// A message whose rest never comes (the peer holds the socket open) ends
// after the wait instead of hanging.
TEST(BoardWire, AStalledMessageEndsAfterTheWait) {
    Peer peer;
    unsigned char half[20] = {3, 0, 0, 0, 0, 0, 0, 0, 12};
    ASSERT_EQ(write(peer.qemu, half, sizeof half), 20);
    board::Message m;
    std::string error;
    EXPECT_EQ(board::read_message(peer.board, &m, &error, 50), -1);
    EXPECT_NE(error.find("no more data came"), std::string::npos) << error;
    close(peer.board);
}

}  // namespace
