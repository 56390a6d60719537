// The line that names a refusal and why.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <linux/capability.h>

#include "hw/hw.h"
#include "lx/lx.h"
#include "tests/lx/fake_tree.h"

namespace {

using refusal_test = lx_test;

// Lockdown explains a refusal before anything else; without it a held
// capability leaves the caller's own reason; errors other than a
// permission refusal carry only the caller's reason.  (A missing capability
// is shown by the virtual-machine test, which runs as another user.)
TEST_F(refusal_test, ReasonTable) {
    struct {
        const char* lockdown;  // file content, or null for no file
        int err;
        const char* otherwise;
        const char* want;
    } cases[] = {
        {"none integrity [confidentiality]\n", EPERM, "strict", "kernel lockdown (confidentiality)"},
        {"none [integrity] confidentiality\n", EACCES, nullptr, "kernel lockdown (integrity)"},
        {"[none] integrity confidentiality\n", EPERM, "strict", "strict"},
        {nullptr, EACCES, nullptr, "file permissions"},
        {nullptr, EPERM, nullptr, ""},
        {"none [integrity] confidentiality\n", ENOENT, "no such device", "no such device"},
        {nullptr, ENXIO, nullptr, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want);
        std::filesystem::remove_all(sysfs() + "/kernel");
        if (c.lockdown) {
            std::filesystem::create_directories(sysfs() + "/kernel/security");
            std::string text = c.lockdown;
            write_file(sysfs() + "/kernel/security/lockdown", std::vector<uint8_t>(text.begin(), text.end()));
        }
        char buf[128];
        // Root holds every capability here, so the capability never explains.
        EXPECT_STREQ(lx_refusal_reason(c.err, CAP_SYS_RAWIO, c.otherwise, buf, sizeof buf), c.want);
    }
}

// Outside a command a line comes at once.  Inside one, each kind is said
// once, after the command's output; the next command says it again, and a
// macro's command says its own when it ends.
TEST_F(refusal_test, EachKindOncePerCommandAfterItsOutput) {
    captured_stdout_begin();
    lx_refuse(LX_REFUSE_HOSTMEM, "host buffer", 0, -1, "not physically contiguous");
    hwCommandBegin();
    std::printf("00001000 00\n");
    lx_refuse(LX_REFUSE_PCI_WRITE, "PCI configuration write", EACCES, -1);
    lx_refuse(LX_REFUSE_PCI_WRITE, "PCI configuration write", EACCES, -1);
    lx_refuse(LX_REFUSE_PORTS_LOW, "I/O ports below 0x400: ioperm", ENOENT, -1);
    std::printf("00001010 00\n");
    hwCommandEnd();
    hwCommandBegin();
    hwCommandBegin();
    lx_refuse(LX_REFUSE_PCI_WRITE, "PCI configuration write", EACCES, -1);
    hwCommandEnd();
    std::printf("after the macro\n");
    hwCommandEnd();
    std::string out = captured_stdout_end();
    EXPECT_EQ(out,
              "kavrinlx: host buffer: not physically contiguous\n"
              "00001000 00\n"
              "00001010 00\n"
              "kavrinlx: PCI configuration write: Permission denied (file permissions)\n"
              "kavrinlx: I/O ports below 0x400: ioperm: No such file or directory\n"
              "kavrinlx: PCI configuration write: Permission denied (file permissions)\n"
              "after the macro\n");
}

}  // namespace
