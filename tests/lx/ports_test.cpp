// Port I/O through the recording port table: never a real port.
#include <gtest/gtest.h>

#include <algorithm>

#include "hw/hw.h"
#include "lx/lx.h"
#include "tests/lx/fake_tree.h"

namespace {

using ports_test = lx_test;

// ioperm covers the first 0x400 ports and is asked once; a port (or the
// last byte of a wider access) at 0x400 or above needs iopl.  Every access
// is one cycle of its width with its value.
TEST_F(ports_test, OneCycleOfTheWidthAfterTheRightGrant) {
    fake_ports::next_in = 0x12345678;
    EXPECT_EQ(inp(0x3ff), 0x78);
    EXPECT_EQ(inpw(0x70), 0x5678);
    outpl(0x3fc, 0xA1B2C3D4);
    EXPECT_EQ(fake_ports::grants, std::vector<std::string>{"ioperm"});
    EXPECT_EQ(inpl(0x3fe), 0x12345678u);  // 0x3fe..0x401
    outp(0xCF9 - 0x100, 0x5A);
    outpw(0xFFFF, 0xBEEF);
    EXPECT_EQ(fake_ports::grants, (std::vector<std::string>{"ioperm", "iopl"}));
    struct {
        bool out;
        uint16_t port;
        uint32_t value;
        int width;
    } want[] = {{false, 0x3ff, 0, 1},         {false, 0x70, 0, 2},   {true, 0x3fc, 0xA1B2C3D4, 4},
                {false, 0x3fe, 0, 4},         {true, 0xBF9, 0x5A, 1}, {true, 0xFFFF, 0xBEEF, 2}};
    ASSERT_EQ(fake_ports::cycles.size(), std::size(want));
    for (size_t i = 0; i < std::size(want); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(fake_ports::cycles[i].out, want[i].out);
        EXPECT_EQ(fake_ports::cycles[i].port, want[i].port);
        EXPECT_EQ(fake_ports::cycles[i].value, want[i].value);
        EXPECT_EQ(fake_ports::cycles[i].width, want[i].width);
    }
}

// A refused grant: one line, no instruction, all ones for reads, and the
// grant is not asked again.  The other grant is still asked for its ports.
TEST_F(ports_test, RefusedGrantMakesNoCycleAndOneLine) {
    fake_ports::refuse_ioperm = true;
    captured_stdout_begin();
    EXPECT_EQ(inp(0x80), 0xFF);
    EXPECT_EQ(inpw(0x80), 0xFFFF);
    outp(0x80, 1);
    std::string out = captured_stdout_end();
    EXPECT_EQ(out.rfind("kavrinlx: I/O ports below 0x400: ioperm: Operation not permitted", 0), 0u) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
    EXPECT_TRUE(fake_ports::cycles.empty());
    EXPECT_EQ(fake_ports::grants, std::vector<std::string>{"ioperm"});

    fake_ports::refuse_iopl = true;
    captured_stdout_begin();
    EXPECT_EQ(inpl(0x600), 0xFFFFFFFFu);
    outpl(0x600, 0);
    out = captured_stdout_end();
    EXPECT_EQ(out.rfind("kavrinlx: I/O ports: iopl(3): Operation not permitted", 0), 0u) << out;
    EXPECT_TRUE(fake_ports::cycles.empty());
}

// iopl already granted covers the low ports too: no ioperm then.
TEST_F(ports_test, IoplCoversLowPorts) {
    inp(0x1000);
    inp(0x60);
    EXPECT_EQ(fake_ports::grants, std::vector<std::string>{"iopl"});
    EXPECT_EQ(fake_ports::cycles.size(), 2u);
}

}  // namespace
