// The QEMU command kavrin-board runs: the proxy devices in front, the
// shared RAM backend added or checked, the slots the boards need kept free.
#include <gtest/gtest.h>

#include "board/qemu_command.h"

namespace {

// Runs board::qemu_command on argument vectors and compares the command it builds, or the reason
// it gives for refusing, with tables of cases. Accepted commands are flattened by joined, so that
// order and adjacency of the options can be checked as text. Each call gets these same three
// slots: a device and function number, with the slot above the low three bits, and a descriptor,
// so {0xb << 3, 5} must come out as fd=5,addr=0b.0.
const std::vector<board::ProxySlot> three = {{0xb << 3, 5}, {0xc << 3, 6}, {0xd << 3, 7}};

std::string joined(const std::vector<std::string>& v) {
    std::string s;
    for (const std::string& a : v) s += (s.empty() ? "" : " ") + a;
    return s;
}

TEST(QemuCommand, AddsTheProxyDevicesAndASharedBackend) {
    // Without -m the backend gets 128 MiB; a bare number counts MiB, so 512 gives 536870912 bytes,
    // and size= counts where maxmem= does not. A memfd backend passes without share=on, a file
    // backend needs it.
    struct {
        std::vector<std::string> user;
        const char* backend;  // the -object added, "" for none
    } cases[] = {
        {{"qemu", "-nographic"}, "memory-backend-memfd,id=kavrin-ram,size=134217728,share=on"},
        {{"qemu", "-m", "512"}, "memory-backend-memfd,id=kavrin-ram,size=536870912,share=on"},
        {{"qemu", "-m", "1G"}, "memory-backend-memfd,id=kavrin-ram,size=1073741824,share=on"},
        {{"qemu", "--m", "size=2G,maxmem=4G"},
         "memory-backend-memfd,id=kavrin-ram,size=2147483648,share=on"},
        {{"qemu", "-object", "memory-backend-memfd,id=r,size=1G", "-machine", "q35,memory-backend=r",
          "-m", "1G"},
         ""},
        {{"qemu", "-object", "memory-backend-file,id=r,size=1G,mem-path=/dev/shm/x,share=on", "-M",
          "memory-backend=r"},
         ""},
    };
    for (const auto& c : cases) {
        std::vector<std::string> out;
        std::string error;
        // A failure here ends the whole test, since the checks below need a built command.
        ASSERT_TRUE(board::qemu_command(c.user, three, &out, &error)) << error;
        const std::string s = joined(out);
        // rfind with position 0 matches only at the start, so the proxies must come before the
        // user's options.
        EXPECT_EQ(s.rfind("qemu -device x-pci-proxy-dev,id=kavrin-0b.0,fd=5,addr=0b.0 -device "
                          "x-pci-proxy-dev,id=kavrin-0c.0,fd=6,addr=0c.0 -device "
                          "x-pci-proxy-dev,id=kavrin-0d.0,fd=7,addr=0d.0",
                          0),
                  0u)
            << s;
        if (*c.backend)
            EXPECT_NE(s.find(std::string("-object ") + c.backend +
                             " -machine memory-backend=kavrin-ram"),
                      std::string::npos)
                << s;
        else
            EXPECT_EQ(s.find("kavrin-ram"), std::string::npos) << s;
        // The 5 skips "qemu" and its space: for "qemu -nographic", 15 characters, the last 10 of s
        // must be "-nographic". A row needs at least one option, or substr(5) would throw.
        EXPECT_EQ(s.substr(s.size() - joined(c.user).size() + 5), joined(c.user).substr(5)) << s;
    }
}

TEST(QemuCommand, Refusals) {
    // The reasons are substrings of the message. An addr without a function, as 0xd, means
    // function 0.
    struct {
        std::vector<std::string> user;
        const char* reason;
    } cases[] = {
        {{"qemu", "-device", "edu,addr=0c.0"}, "slot 0c.0 (-device edu,addr=0c.0)"},
        {{"qemu", "-device", "e1000,addr=0xd"}, "slot 0d.0"},
        {{"qemu", "-object", "memory-backend-ram,id=r,size=1G", "-machine", "memory-backend=r"},
         "'r' is not shared"},
        {{"qemu", "-object", "memory-backend-file,id=r,size=1G,mem-path=/tmp/x", "-machine",
          "memory-backend=r"},
         "'r' is not shared"},
        {{"qemu", "-object", "memory-backend-memfd,id=r,size=1G,share=off", "-machine",
          "memory-backend=r"},
         "'r' is not shared"},
        {{"qemu", "-machine", "memory-backend=elsewhere"}, "'elsewhere' is not among"},
        {{"qemu", "-numa", "node,memdev=m0"}, "with -numa"},
        {{"qemu", "-m", "lots"}, "'-m lots'"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> out;
        std::string error;
        EXPECT_FALSE(board::qemu_command(c.user, three, &out, &error)) << joined(c.user);
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
    // Slots elsewhere, or on another bus, are the command's own business;
    // so is an option's argument that looks like a slot.
    std::vector<std::string> out;
    std::string error;
    // Both 0b.0 texts must pass, so matching the bare text addr=0b.0 would not do.
    EXPECT_TRUE(board::qemu_command({"qemu", "-device", "edu,addr=04.0", "-device",
                                     "e1000,bus=pci.1,addr=0b.0", "-name", "addr=0b.0"},
                                    three, &out, &error))
        << error;
}

}  // namespace
