// The line that names a refusal and why.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <linux/capability.h>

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

TEST_F(refusal_test, EachKindIsReportedOnce) {
    captured_stdout_begin();
    lx_refuse(LX_REFUSE_PCI_WRITE, "PCI configuration write", EACCES, -1);
    lx_refuse(LX_REFUSE_PCI_WRITE, "PCI configuration write", EACCES, -1);
    lx_refuse(LX_REFUSE_HOSTMEM, "host buffer", 0, -1, "not physically contiguous");
    std::string out = captured_stdout_end();
    EXPECT_EQ(out,
              "kavrinlx: PCI configuration write: Permission denied (file permissions)\n"
              "kavrinlx: host buffer: not physically contiguous\n");
}

}  // namespace
