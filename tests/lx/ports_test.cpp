// Port I/O through the recording port table: never a real port.
#include <gtest/gtest.h>

#include <cerrno>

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

// A refused grant: no instruction, all ones for reads, and the grant is not
// asked again; each command that meets it says so once.  The other grant is
// still asked for its ports, and a kernel without port access for programs
// is named.
TEST_F(ports_test, RefusedGrantMakesNoCycleAndOneLinePerCommand) {
    fake_ports::refuse_ioperm = EPERM;
    captured_stdout_begin();
    for (int command = 0; command < 2; ++command) {
        hwCommandBegin();
        EXPECT_EQ(inp(0x80), 0xFF);
        EXPECT_EQ(inpw(0x80), 0xFFFF);
        outp(0x80, 1);
        hwCommandEnd();
    }
    std::string out = captured_stdout_end();
    const std::string line = "kavrinlx: I/O ports below 0x400: ioperm: Operation not permitted\n";
    EXPECT_EQ(out, line + line);
    EXPECT_TRUE(fake_ports::cycles.empty());
    EXPECT_EQ(fake_ports::grants, std::vector<std::string>{"ioperm"});

    fake_ports::refuse_iopl = ENOSYS;
    captured_stdout_begin();
    EXPECT_EQ(inpl(0x600), 0xFFFFFFFFu);
    outpl(0x600, 0);
    out = captured_stdout_end();
    EXPECT_EQ(out, "kavrinlx: I/O ports: iopl(3): Function not implemented (the kernel is built without I/O "
                   "port access for programs (CONFIG_X86_IOPL_IOPERM))\n");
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
