// The cycle log (KAVRIN_TRACE) of both programs: each command line once, as a
// comment, in front of exactly the cycles it makes, on a 30 ns clock; and a
// file that cannot be written costs one line and nothing else.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/platform/sim/recording_fixture.h"

namespace {

using kt_rec::Program;
using kt_rec::Recording;
using kt_rec::slurp;
namespace fs = std::filesystem;

// A cycle log read back: the cycles under each command line (without their
// times), in the order of the lines, and whether the clock ran at 30 ns a
// cycle throughout.
struct Log {
    std::vector<std::pair<std::string, std::vector<std::string>>> lines;
    bool steady_clock = true;
    long cycles = 0;

    const std::vector<std::string>* cycles_of(const std::string& line) const {
        for (const auto& [text, c] : lines)
            if (text == line) return &c;
        return nullptr;
    }
};

Log parse(const std::string& text) {
    Log log;
    std::istringstream in(text);
    std::string l;
    long long last = -1;
    while (std::getline(in, l)) {
        if (l.rfind("## ", 0) == 0) continue;
        if (l.rfind("# ", 0) == 0) {
            log.lines.push_back({l.substr(2), {}});
            continue;
        }
        size_t blank = l.find(' ');
        long long t = std::atoll(l.substr(0, blank).c_str());
        if (t != last + 30 && !(last < 0 && t == 0)) log.steady_clock = false;
        last = t;
        ++log.cycles;
        if (!log.lines.empty()) log.lines.back().second.push_back(l.substr(blank + 1));
    }
    return log;
}

struct Expected {
    const char* line;
    std::vector<std::string> dos, win;  // win empty: as dos
};

// Each command's cycles as the commands are defined: one cycle of the
// command's width per element, the character column of a dump read again
// byte by byte, a long-word move reading and writing each long word, and a
// configuration double word that the DOS program makes of two words (the
// upper one first when reading, the lower one first when writing) while the
// Windows program makes one double-word cycle.
const std::vector<Expected>& expected() {
    static const std::vector<Expected> e = {
        {"el 1000 11223344 55667788",
         {"mem w 32 00001000 11223344", "mem w 32 00001004 55667788"}, {}},
        {"dl 1000 l 8",
         {"mem r 32 00001000 11223344", "mem r 32 00001004 55667788", "mem r 8 00001000 44",
          "mem r 8 00001001 33", "mem r 8 00001002 22", "mem r 8 00001003 11",
          "mem r 8 00001004 88", "mem r 8 00001005 77", "mem r 8 00001006 66",
          "mem r 8 00001007 55"},
         {}},
        {"db 1001 l 2",
         {"mem r 8 00001001 33", "mem r 8 00001002 22", "mem r 8 00001001 33",
          "mem r 8 00001002 22"},
         {}},
        {"ew 2000 abcd", {"mem w 16 00002000 abcd"}, {}},
        {"ml 1000 l 8 3000",
         {"mem r 32 00001000 11223344", "mem w 32 00003000 11223344", "mem r 32 00001004 55667788",
          "mem w 32 00003004 55667788"},
         {}},
        {"ob 80 5", {"io w 8 0080 05"}, {}},
        {"iw 80 l 4", {"io r 16 0080 ffff", "io r 16 0082 ffff"}, {}},
        {"x=5", {}, {}},
        {"pcr 4 7",
         {"io w 32 0cf8 80005804", "cfg w 16 00:0b.0:04 0007", "io w 32 0cf8 80005804",
          "cfg w 16 00:0b.0:06 0000"},
         {"io w 32 0cf8 80005804", "cfg w 32 00:0b.0:04 00000007"}},
        {"pcr 4",
         {"io w 32 0cf8 80005804", "cfg r 16 00:0b.0:06 0000", "io w 32 0cf8 80005804",
          "cfg r 16 00:0b.0:04 0007"},
         {"io w 32 0cf8 80005804", "cfg r 32 00:0b.0:04 00000007"}},
    };
    return e;
}

TEST_P(Recording, EachCommandLineStandsBeforeExactlyItsCycles) {
    std::string script;
    for (const Expected& e : expected()) script += std::string(e.line) + "\n";
    auto r = run(script, {"KAVRIN_TRACE=" + dir_ + "/cycles.log"});
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.err, "");
    Log log = parse(slurp(dir_ + "/cycles.log"));
    ASSERT_FALSE(log.lines.empty());
    EXPECT_EQ(log.lines.front().first, "(start-up)");
    EXPECT_TRUE(log.steady_clock);
    for (const Expected& e : expected()) {
        const std::vector<std::string>* got = log.cycles_of(e.line);
        ASSERT_NE(got, nullptr) << e.line;
        const auto& want = GetParam().dos || e.win.empty() ? e.dos : e.win;
        EXPECT_EQ(*got, want) << e.line;
    }
}

// Command files are read through the C run time: their lines are in the log
// as well, ended by LF, CR LF or a lone CR, with backspaces applied.
TEST_P(Recording, CommandFileLinesAreLogged) {
    std::ofstream(dir_ + "/cmds.mon", std::ios::binary) << "eb 1000 1\r\neb 1001 2\reb 1002 3x\b\n";
    auto r = run("read cmds.mon\n", {"KAVRIN_TRACE=" + dir_ + "/cycles.log"});
    ASSERT_TRUE(r.finished);
    Log log = parse(slurp(dir_ + "/cycles.log"));
    std::vector<std::string> texts;
    for (const auto& [text, c] : log.lines) texts.push_back(text);
    EXPECT_EQ(texts, (std::vector<std::string>{"(start-up)", "read cmds.mon", "eb 1000 1",
                                               "eb 1001 2", "eb 1002 3"}));
    const auto* third = log.cycles_of("eb 1002 3");
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(*third, std::vector<std::string>{"mem w 8 00001002 03"});
}

// A MON line that holds a line end cannot break the log's form: every line
// is a comment or a cycle.
TEST_P(Recording, EveryLogLineIsACommentOrACycle) {
    auto r = run("db 0 l 1\n",
                 {"KAVRIN_TRACE=" + dir_ + "/cycles.log", "MON=eb 1000 1\neb 1001 2"});
    ASSERT_TRUE(r.finished);
    std::istringstream in(slurp(dir_ + "/cycles.log"));
    std::string l;
    int lines = 0;
    while (std::getline(in, l)) {
        ++lines;
        if (l.rfind("#", 0) == 0) continue;
        size_t blank = l.find(' ');
        ASSERT_NE(blank, std::string::npos) << l;
        EXPECT_EQ(l.find_first_not_of("0123456789"), blank) << l;
        std::string space = l.substr(blank + 1, 4);
        EXPECT_TRUE(space == "mem " || space == "io r" || space == "io w" || space == "cfg ") << l;
    }
    EXPECT_GT(lines, 5);
}

// Typed lines: Backspace is followed; a line edited with a cursor key is
// logged as typed, with the remark that the editor's text may differ.
TEST_P(Recording, TypedLinesCarryTheirEditing) {
    kt::pty_session p;
    kt::launch_options o = kt::monitor_options(GetParam().path);
    o.env_set.push_back("KAVRIN_TRACE=" + dir_ + "/cycles.log");
    ASSERT_TRUE(p.start(o)) << p.error();
    ASSERT_TRUE(p.expect("&")) << p.text();
    p.type("eb 1000 12x\x7f\r");
    ASSERT_TRUE(p.expect("&")) << p.text();
    p.type("eb 1001 34\x1b[D\r");
    ASSERT_TRUE(p.expect("&")) << p.text();
    p.type("q\r");
    ASSERT_TRUE(p.wait_exit());
    Log log = parse(slurp(dir_ + "/cycles.log"));
    const auto* first = log.cycles_of("eb 1000 12");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(*first, std::vector<std::string>{"mem w 8 00001000 12"});
    EXPECT_NE(log.cycles_of("eb 1001 34  (cursor or history keys used: the line may differ)"),
              nullptr);
}

// A value change dump read back: for each rise of the bus strobe, the
// cycle as the bus's vectors and wires show it when that time step ends.
struct WaveCycle {
    uint64_t ns;
    std::string line;  // as the cycle log writes it, without the time
    bool operator==(const WaveCycle&) const = default;
};

std::vector<WaveCycle> bus_cycles(const std::string& vcd) {
    std::map<std::string, std::string> name;  // identifier -> variable name
    std::map<std::string, uint32_t> value;    // variable name -> value now
    std::vector<WaveCycle> out;
    std::istringstream in(vcd);
    std::string w;
    uint64_t t = 0;
    bool rose = false;
    auto end_step = [&] {
        if (!rose) return;
        rose = false;
        const uint32_t a = value["addr"], bytes = value["bytes"], space = value["space"];
        char addr[32], line[96];
        if (space == 2)
            std::snprintf(addr, sizeof addr, "%02x:%02x.%x:%02x", (a >> 16) & 0xFF, (a >> 11) & 0x1F,
                          (a >> 8) & 7, a & 0xFF);
        else
            std::snprintf(addr, sizeof addr, space == 1 ? "%04x" : "%08x", a);
        std::snprintf(line, sizeof line, "%s %c %u %s %0*x", space == 2 ? "cfg" : space == 1 ? "io" : "mem",
                      value["write"] ? 'w' : 'r', 8 * bytes, addr, int(2 * bytes), value["data"]);
        out.push_back({t * 10, line});
    };
    bool defining = true;
    while (in >> w) {
        if (defining) {
            if (w == "$var") {
                std::string type, width, id, ref;
                in >> type >> width >> id >> ref;
                name[id] = ref;
            }
            defining = w != "$enddefinitions";
        } else if (w[0] == '#') {
            end_step();
            t = std::stoull(w.substr(1));
        } else if (w[0] == 'b') {
            std::string id;
            in >> id;
            value[name[id]] = uint32_t(std::stoul(w.substr(1), nullptr, 2));
        } else if ((w[0] == '0' || w[0] == '1') && name.count(w.substr(1))) {
            const std::string& n = name[w.substr(1)];
            if (n == "strobe" && w[0] == '1') rose = true;
            value[n] = w[0] == '1';
        }
    }
    end_step();
    return out;
}

// The dump's bus steps are the cycle log's cycles, at the same times.
TEST_P(Recording, WaveformBusStepsAreTheLoggedCycles) {
    auto r = run("ew 2000 abcd\nol 80 12345678\npcr 4\nwe 2000 l 1\n",
                 {"KAVRIN_TRACE=" + dir_ + "/cycles.log", "KAVRIN_WAVE=" + dir_ + "/bus.vcd"});
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.err, "");
    std::vector<WaveCycle> logged;
    std::istringstream in(slurp(dir_ + "/cycles.log"));
    for (std::string l; std::getline(in, l);) {
        if (l.empty() || l[0] == '#') continue;
        size_t blank = l.find(' ');
        logged.push_back({std::stoull(l.substr(0, blank)), l.substr(blank + 1)});
    }
    const std::vector<WaveCycle> dumped = bus_cycles(slurp(dir_ + "/bus.vcd"));
    EXPECT_GT(logged.size(), 100u);
    EXPECT_TRUE(dumped == logged) << dumped.size() << " steps, " << logged.size() << " cycles";
}

// A file that cannot be written: one line naming it, and the program runs
// on as it would without the variable.
TEST_P(Recording, UnwritableFileGivesOneLineAndTheProgramRunsOn) {
    fs::create_directory(dir_ + "/adir");
    for (const std::string& var : {std::string("KAVRIN_TRACE"), std::string("KAVRIN_WAVE")}) {
        for (const std::string& path : {dir_ + "/no/such/dir/f", dir_ + "/adir"}) {
            auto r = run("expr 1+1\n", {var + "=" + path});
            ASSERT_TRUE(r.finished);
            EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0);
            EXPECT_NE(r.out.find("0x00000002 = 2t"), std::string::npos) << r.out;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            EXPECT_EQ(r.err.rfind(var + ": cannot write " + path, 0), 0u) << r.err;
        }
    }
}

// A file that stops taking the recording: one line with the reason, and
// the program runs on.
TEST_P(Recording, AFailedWriteGivesItsReason) {
    for (const auto& [var, what] : {std::pair{"KAVRIN_TRACE", "the cycle log"}, std::pair{"KAVRIN_WAVE", "the waveform dump"}}) {
        auto r = run("expr 1+1\n", {std::string(var) + "=/dev/full"});
        ASSERT_TRUE(r.finished);
        EXPECT_NE(r.out.find("0x00000002 = 2t"), std::string::npos) << r.out;
        EXPECT_EQ(r.err, std::string(var) + ": writing " + what + " failed (No space left on device): it stops here\n");
    }
}

// Both variables naming one file, by any name: one line, and the cycle log
// alone is written.
TEST_P(Recording, WaveformDumpOnTheCycleLogsFileIsRefused) {
    fs::create_symlink("both", dir_ + "/link");
    for (const char* wave : {"both", "./both", "link"}) {
        auto r = run("ew 2000 abcd\n", {"KAVRIN_TRACE=both", std::string("KAVRIN_WAVE=") + wave});
        ASSERT_TRUE(r.finished);
        EXPECT_EQ(r.err, std::string("KAVRIN_WAVE: ") + wave + " is the cycle log's file: no waveform dump\n");
        const std::string log = slurp(dir_ + "/both");
        EXPECT_EQ(log.rfind("## Bus cycles", 0), 0u) << wave;
        EXPECT_NE(log.find("mem w 16 00002000 abcd"), std::string::npos) << wave;
        EXPECT_EQ(log.find("$var"), std::string::npos) << wave;
    }
}

TEST_P(Recording, BadBusSettingGivesOneLineAndTheBusIsRecorded) {
    auto r = run("expr 1+1\n", {"KAVRIN_WAVE=" + dir_ + "/w.vcd", "KAVRIN_WAVE_BUS=off"});
    ASSERT_TRUE(r.finished);
    EXPECT_NE(r.out.find("0x00000002 = 2t"), std::string::npos);
    EXPECT_EQ(r.err, "KAVRIN_WAVE_BUS: 'off' is neither 0 nor 1: the bus is recorded\n");
    EXPECT_NE(slurp(dir_ + "/w.vcd").find(" addr [31:0] $end"), std::string::npos);
}

// With -1 a display reads each element once, with its own width, and the
// character column shows the bytes of those values (little-endian), so a
// register with read side effects loses nothing to the column.
TEST_P(Recording, SingleReadMakesOnlyTheElementReads) {
    struct display_case {
        const char* line;
        std::vector<std::string> cycles;
        const char* shown;  // the line the display prints
    };
    const display_case cases[] = {
        {"dl 1000 l 8", {"mem r 32 00001000 11223344", "mem r 32 00001004 55667788"},
         "00001000 11223344 55667788 -                    D3\"..wfU        \n"},
        {"dw 1000 l 3", {"mem r 16 00001000 3344", "mem r 16 00001002 1122"},
         "00001000 3344 1122           -                      D3\"             \n"},
        {"db 1006 l 2", {"mem r 8 00001006 66", "mem r 8 00001007 55"},
         "00001006 66 55                   -                          fU              \n"},
        {"dl 1000 l 0", {}, "00001000                   -                                    \n"},
    };
    std::string script = "el 1000 11223344 55667788\n";
    for (const display_case& c : cases) script += std::string(c.line) + "\n";
    kt::launch_options o = kt::monitor_options(GetParam().path);
    o.cwd = dir_;
    o.argv.push_back("-q");
    o.argv.push_back("-1");
    o.env_set.push_back("KAVRIN_TRACE=" + dir_ + "/cycles.log");
    auto r = kt::run_piped(o, script, 60000);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.err, "");
    Log log = parse(slurp(dir_ + "/cycles.log"));
    std::string shown;
    for (const display_case& c : cases) {
        const std::vector<std::string>* got = log.cycles_of(c.line);
        ASSERT_NE(got, nullptr) << c.line;
        EXPECT_EQ(*got, c.cycles) << c.line;
        shown += c.shown;
    }
    EXPECT_EQ(r.out, shown);
}

INSTANTIATE_TEST_SUITE_P(Programs, Recording, testing::ValuesIn(kt_rec::programs()),
                         [](const testing::TestParamInfo<Program>& i) { return i.param.name; });

}  // namespace
