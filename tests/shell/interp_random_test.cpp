// Random lines through the interpreter: whatever the bytes, no crash, no
// memory fault (run it in the sanitizer build) and no hang.  Commands that
// wait for a person, touch files or loop by design are kept out.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <set>
#include <string>

#include "expr/mac.h"
#include "shell/cmd_table.h"
#include "shell/mon.h"
#include "shell/scan.h"
#include "shell_fixture.h"

namespace {

void add_names(const cmd_struct* table, std::set<std::string>& names) {
    for (const cmd_struct* row = table; row->cmd_str != nullptr; ++row) {
        if (row->cmd_str == SUBTABLE_MARK) add_names(row->cmd.tbl, names);
        else names.insert(row->cmd_str);
    }
}

// True when a word of the line names a command we do not want to run.  A
// repeat may stay when its count is a small literal that ends the command,
// at most three of them in a line that keeps the base, so the passes stay
// few.  Macros are the fixed ones of the test: random definitions could call
// each other at every level or change the base under a count.
bool has_banned_word(const std::string& line, const std::set<std::string>& banned) {
    std::string word;
    int repeats = 0;
    bool rebases = line.find("base") != std::string::npos;
    for (size_t i = 0; i <= line.size(); ++i) {
        char c = i < line.size() ? line[i] : '\0';
        if (!isdelim(c)) {
            word += c;
            continue;
        }
        if (word == "r") {
            bool small_count = line.compare(i, 2, " 2") == 0 || line.compare(i, 2, " 3") == 0;
            if (rebases || ++repeats > 3 || !small_count || i + 2 >= line.size() || line[i + 2] != ';')
                return true;
        } else if (banned.count(word)) {
            return true;
        }
        word.clear();
    }
    return false;
}

std::string random_line(std::mt19937& rng) {
    static const char* const words[] = {
        "help", "h", "?", "help*", "echo", "base", "vars", "expr", "macs", "range",
        "environment", "cmd_edit", "q", "quit", "x", "y", "zz", "=", "l", "L", "10t", "17o",
        "1fH", "ffffffff", "123456789", "bat", "(", ")", "[", "]", ";", "+", "-", "*", "/",
        "%", "&", "|", "^", "~", "  ", "\t", "m1", "m2", "m1 =", "macs",
        "r 2;", "r 3;", "[r 2;", "r 3;]",
    };
    std::uniform_int_distribution<int> kind(0, 9), byte(1, 255), len(0, 40);
    std::uniform_int_distribution<size_t> pick(0, sizeof words / sizeof words[0] - 1);
    std::string line;
    int n = len(rng);
    for (int i = 0; i < n && line.size() < 300; ++i) {
        if (kind(rng) < 7) line += words[pick(rng)];
        else line += static_cast<char>(byte(rng));
        if (kind(rng) < 6) line += ' ';
    }
    return line;
}

TEST_F(ShellTest, RandomLinesNeverBreakTheInterpreter) {
    std::set<std::string> banned = {"wait", "read", "save", "define"};
    add_names(portio_cmds, banned);
    add_names(mem_cmds, banned);
    add_names(pci_cmds, banned);

    // The output is of no interest here; keep it off the test's log.
    std::fflush(stdout);
    int saved_out = dup(1);
    int null_fd = open("/dev/null", O_WRONLY);
    ASSERT_GE(null_fd, 0);
    dup2(null_fd, 1);

    run_line("define m1 1 + 2; x [y = 3]");
    run_line("define m2 m1 echo m2");
    std::mt19937 rng(1997);
    int run = 0, repeated = 0;
    for (int i = 0; i < 20000; ++i) {
        std::string line = random_line(rng);
        if (has_banned_word(line, banned)) continue;
        char buf[256] = {};
        std::strncpy(buf, line.c_str(), sizeof buf - 1);
        cmd_start_ptr = cmd_ptr = buf;
        interp(buf + sizeof buf);
        EXPECT_GE(cmd_ptr, buf);
        EXPECT_LE(cmd_ptr, buf + sizeof buf);
        quit_flag = 0;
        default_base = 16;
        ++run;
        if (line.find("r ") != std::string::npos) ++repeated;
    }
    std::fflush(stdout);
    dup2(saved_out, 1);
    close(saved_out);
    close(null_fd);
    EXPECT_GT(run, 5000);
    EXPECT_GT(repeated, 500);
    // The stores are still usable afterwards.
    EXPECT_EQ(run_line("1"), "0x00000001\n");
}

}  // namespace
