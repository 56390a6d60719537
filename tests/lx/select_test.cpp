// build/kavrinlx on the fake tree: -s and -d choose among the functions
// that sysfs lists and the registry holds, and an interactive enter
// whose keys end writes nothing to the memory file.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/lx/fake_tree.h"

namespace {

using select_test = lx_test;

struct run_result {
    std::string out;  // standard output and error together
    int status;
};

run_result run(const std::string& dir, const std::string& args, const std::string& input) {
    const std::string in = dir + "/input";
    if (FILE* f = std::fopen(in.c_str(), "w")) {
        std::fputs(input.c_str(), f);
        std::fclose(f);
    }
    std::string cmd = std::string("env -u MON timeout 20 ") + KAVRINLX_PATH + " -q " + args + " < " + in + " 2>&1";
    run_result r{"", -1};
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
        int st = pclose(p);
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    return r;
}

TEST_F(select_test, SelectorsChooseAmongTheRegisteredFunctions) {
    add_function(0, 0, 0, 0, 0x8086, 0x1237);
    add_function(0, 0, 4, 0, 0x5a4c, 0x0001);
    add_function(0, 0, 4, 1, 0x5a4c, 0x0002);  // not registered: function 0 only, as in the DOS build
    add_function(0, 0, 5, 0, 0x5a4c, 0x0002);
    add_function(0, 1, 0, 0, 0x1af4, 0x1110);
    const struct {
        const char* args;
        const char* id;  // the selected function's first configuration dword, or null: none matches
    } cases[] = {
        {"", "0x00015a4c"},  // the first device of the maker
        {"-s 05", "0x00025a4c"},
        {"-d :0002", "0x00025a4c"},
        {"-s 1:", "0x11101af4"},
        {"-s 0000:00:04.0", "0x00015a4c"},
        {"--id=8086:", "0x12378086"},
        {"-s 04.1", nullptr},
        {"-s 04 -d :0002", nullptr},
        {"-s 1:00:04.0", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        run_result r = run(dir, c.args, "pcr 0\n");
        if (c.id) {
            EXPECT_EQ(r.status, 0);
            EXPECT_NE(r.out.find(std::string("0x000: ") + c.id + "   Device ID|Vendor ID\n"), std::string::npos)
                << r.out;
        } else {
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.out.find(std::string("kavrinlx: no registered PCI device matches ")), std::string::npos)
                << r.out;
            EXPECT_EQ(r.out.find("0x000:"), std::string::npos) << r.out;
        }
    }
}

TEST_F(select_test, EnterWritesNothingWhenItsKeysEnd) {
    add_function(0, 0, 0, 0, 0x8086, 0x1237);
    make_devmem(0x1000);
    write_file(devmem(), {0x11, 0x22, 0x33});
    run_result r = run(dir, "-e", "eb 10\n12");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("00000010 00:12\nInput ended before an answer: the location shown is not written\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(read_file(devmem(), 0x10, 1), std::vector<uint8_t>{0});
    // A blank ends the first item: that one is written, the next is not.
    r = run(dir, "", "eb 0\n44 55");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(devmem(), 0, 3), (std::vector<uint8_t>{0x44, 0x22, 0x33})) << r.out;
}

}  // namespace
