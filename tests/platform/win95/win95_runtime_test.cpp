// The C run time of the Win32 stand-in: the cursor block's keys arrive with
// the Windows console's prefix 0xE0, Ctrl+@ keeps 0, the end of the input
// is -1; the port functions reach the machine's port space.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

using namespace std::string_literals;

#include "platform/console/console.h"
#include "platform/sim/sim.h"
#include "platform/win95/win95.h"

namespace {

TEST(Win95Runtime, CursorBlockKeysArriveWithPrefixE0) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    console_use_fd(fds[0]);
    const std::string bytes = "\x1b[A\x1b[3~x\x00"s;
    ASSERT_EQ(write(fds[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
    close(fds[1]);
    std::vector<int> keys;
    for (int k; (k = _getch()) >= 0 && keys.size() < 16;) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<int>{0xE0, 72, 0xE0, 83, 'x', 0, 3}));
    EXPECT_EQ(_getch(), -1);
    close(fds[0]);
    console_use_fd(0);
}

TEST(Win95Runtime, PortFunctionsAreSinglePortCycles) {
    sim::set_machine(sim::build_default_machine());
    sim::Machine& m = sim::machine();
    m.trace_on(true);
    m.clear_trace();
    _outpd(0xCF8, 0x80000000);
    EXPECT_EQ(_inpd(0xCF8), 0x80000000ul);
    _outpw(0x80, 0x1234);
    _outp(0x80, 0x12);
    (void)_inpw(0x80);
    (void)_inp(0x80);
    m.trace_on(false);
    const int widths[] = {4, 4, 2, 1, 2, 1};
    ASSERT_EQ(m.trace().size(), std::size(widths));
    for (size_t i = 0; i < std::size(widths); ++i) {
        EXPECT_EQ(m.trace()[i].space, sim::Space::Io) << i;
        EXPECT_EQ(m.trace()[i].width, widths[i]) << i;
    }
}

}  // namespace
