// Key decoding, fed through a pipe: what each byte sequence becomes.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/console/console.h"

namespace {

using namespace std::string_literals;

class ConsoleKeys : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(pipe(fds), 0);
        console_set_ext_prefix(0);
        console_use_fd(fds[0]);
    }
    void TearDown() override {
        if (fds[1] >= 0) close(fds[1]);
        close(fds[0]);
        console_use_fd(0);
    }
    void send(const std::string& s) { ASSERT_EQ(write(fds[1], s.data(), s.size()), ssize_t(s.size())); }
    void end_input() {
        close(fds[1]);
        fds[1] = -1;
    }
    // Every key up to the end of the input.
    std::vector<int> all_keys(const std::string& bytes) {
        send(bytes);
        end_input();
        std::vector<int> out;
        for (int k; (k = console_getch()) >= 0 && out.size() < 64;) out.push_back(k);
        return out;
    }
    int fds[2] = {-1, -1};
};

struct key_case {
    std::string bytes;
    std::vector<int> keys;
};

const key_case key_cases[] = {
    {"a~ ", {'a', '~', ' '}},
    {"\x7f\b", {8, 8}},
    {"\r", {13}},
    {"\n", {13}},
    {"\r\n", {13}},  // one Enter
    {"\r\rx", {13, 13, 'x'}},
    {"\n\n", {13, 13}},
    // xterm cursor keys (CSI and SS3) and Home/End
    {"\x1b[A\x1b[B\x1b[C\x1b[D", {0, 72, 0, 80, 0, 77, 0, 75}},
    {"\x1bOA\x1bOB\x1bOC\x1bOD", {0, 72, 0, 80, 0, 77, 0, 75}},
    {"\x1b[H\x1b[F\x1bOH\x1bOF", {0, 71, 0, 79, 0, 71, 0, 79}},
    // VT forms
    {"\x1b[1~\x1b[2~\x1b[3~\x1b[4~", {0, 71, 0, 82, 0, 83, 0, 79}},
    {"\x1b[5~\x1b[6~\x1b[7~\x1b[8~", {0, 73, 0, 81, 0, 71, 0, 79}},
    // with modifiers
    {"\x1b[1;5C\x1b[3;2~", {0, 77, 0, 83}},
    // keys we have no code for are dropped whole
    {"\x1b[15~x\x1b[Zy\x1b[99~z", {'x', 'y', 'z'}},
    {"\x1b[12345678901234567890Aq", {0, 72, 'q'}},
    // Escape alone, Escape then a key, a sequence cut off by the end
    {"\x1b", {27}},
    {"\x1bx", {27, 'x'}},
    {"\x1b\x1b[A", {27, 0, 72}},
    {"ab\x1b[", {'a', 'b'}},
    // NUL is Ctrl+@: 0 then 3
    {"\0"s, {0, 3}},
    {"\xe0\xff", {0xE0, 0xFF}},
};

TEST_F(ConsoleKeys, SequencesBecomePcKeys) {
    for (const auto& c : key_cases) {
        TearDown();
        SetUp();
        EXPECT_EQ(all_keys(c.bytes), c.keys) << testing::PrintToString(c.bytes);
    }
}

TEST_F(ConsoleKeys, PrefixIsSelectable) {
    console_set_ext_prefix(0xE0);
    EXPECT_EQ(all_keys("\x1b[A\x1b[3~\0"s), (std::vector<int>{0xE0, 72, 0xE0, 83, 0, 3}));
}

TEST_F(ConsoleKeys, LoneEscapeIsToldApartByThePause) {
    send("\x1b");
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(console_getch(), 27);
    auto waited = std::chrono::steady_clock::now() - t0;
    EXPECT_LT(waited, std::chrono::milliseconds(500));
    send("[A");  // after the pause: plain characters
    EXPECT_EQ(console_getch(), '[');
    EXPECT_EQ(console_getch(), 'A');
}

TEST_F(ConsoleKeys, KbhitAnswersAtOnceAndSeesTheEnd) {
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(console_kbhit(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(50));
    send("\x1b[A");
    EXPECT_NE(console_kbhit(), 0);
    EXPECT_EQ(console_getch(), 0);
    EXPECT_NE(console_kbhit(), 0);  // the scan code is waiting
    EXPECT_EQ(console_getch(), 72);
    EXPECT_EQ(console_kbhit(), 0);
    end_input();
    EXPECT_NE(console_kbhit(), 0);
    EXPECT_EQ(console_getch(), -1);
    EXPECT_EQ(console_getch(), -1);  // and stays ended
    EXPECT_NE(console_kbhit(), 0);
}

}  // namespace
