// Each dump here is the machine of the programs: every byte of every
// function, read at the prompt through configuration mechanism #1 (ol cf8,
// il cfc), equals the dump; pciutils' lspci reads the dump and the bytes
// written back alike; the PCI BIOS finds every function by its identifiers
// and by its class; both programs register the same devices.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/sim/sim.h"
#include "tests/support/pty_session.h"

namespace {

// The dumps: the default machine, a hand-made PC (two root buses, a
// CardBus bridge, 64-bit BARs, a board of the maker's) and the virtual
// machine of the Linux program's test as that program wrote it.
const char* const DUMPS[] = {"default_machine.lspci", "hand_made.lspci", "vm_guest.lspci"};

struct Function {
    int bus, dev, fn;
    std::vector<uint8_t> bytes;  // the first 256 of the dump's
};

std::string read_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The test's own reading of a dump: function lines and their rows.
std::vector<Function> functions_of(const std::string& text) {
    std::vector<Function> out;
    std::regex site(R"(^(?:[0-9a-f]{4}:)?([0-9a-f]{2}):([0-9a-f]{2})\.([0-7])( .*)?$)");
    std::regex row(R"(^([0-9a-f]{2,3}):((?: [0-9a-f]{2}){16})$)");
    std::istringstream in(text);
    std::smatch m;
    for (std::string l; std::getline(in, l);) {
        if (std::regex_match(l, m, site)) {
            out.push_back({std::stoi(m[1], nullptr, 16), std::stoi(m[2], nullptr, 16),
                           std::stoi(m[3], nullptr, 16), {}});
        } else if (std::regex_match(l, m, row) && !out.empty() && std::stoi(m[1], nullptr, 16) < 256) {
            std::istringstream bytes(m[2]);
            for (std::string b; bytes >> b;) out.back().bytes.push_back(uint8_t(std::stoi(b, nullptr, 16)));
        }
    }
    return out;
}

uint32_t dword(const std::vector<uint8_t>& b, int reg) {
    return uint32_t(b[reg]) | uint32_t(b[reg + 1]) << 8 | uint32_t(b[reg + 2]) << 16 |
           uint32_t(b[reg + 3]) << 24;
}

kt::piped_result run(const std::string& program, const std::string& machine, const std::string& input) {
    kt::launch_options opt = kt::monitor_options(program);
    opt.env_set.push_back("KAVRIN_MACHINE=" + machine);
    return kt::run_piped(opt, input + "quit\n", 60000);
}

std::string lspci(const std::string& args) {
    std::string out;
    FILE* p = popen(("lspci " + args + " 2>/dev/null").c_str(), "r");
    if (!p) return out;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    pclose(p);
    return out;
}

bool have_lspci() { return std::system("lspci --version >/dev/null 2>&1") == 0; }

// lspci's decoding without the extended capabilities (offsets 0x100 and
// up), which configuration mechanism #1 does not reach.
std::string without_extended(const std::string& text) {
    std::istringstream in(text);
    std::string out;
    bool skipping = false;
    for (std::string l; std::getline(in, l);) {
        if (l.rfind("\tCapabilities: [", 0) == 0) skipping = l.size() > 19 && l[19] != ']';
        else if (l.rfind("\t\t", 0) != 0) skipping = false;
        if (!skipping) out += l + "\n";
    }
    return out;
}

class MachineCopy : public testing::TestWithParam<const char*> {
protected:
    std::string path() const { return std::string(FIXTURES) + "/" + GetParam(); }
};

TEST_P(MachineCopy, MechanismOneAtThePromptReadsTheDumpAndLspciAgrees) {
    std::string text = read_text(path());
    std::vector<Function> fns = functions_of(text);
    ASSERT_FALSE(fns.empty());
    std::string cmds;
    for (const Function& f : fns)
        for (int reg = 0; reg < 256; reg += 4) {
            char line[64];
            std::snprintf(line, sizeof line, "ol cf8 %x\nil cfc\n",
                          0x80000000u | f.bus << 16 | f.dev << 11 | f.fn << 8 | reg);
            cmds += line;
        }
    kt::piped_result r = run(kt::kavrin_path(), path(), cmds);
    ASSERT_TRUE(r.finished);
    std::vector<uint32_t> got;
    std::regex value(R"(^0cfc ([0-9a-f]{8}) )");
    std::istringstream out(r.out);
    std::smatch m;
    for (std::string l; std::getline(out, l);)
        if (std::regex_search(l, m, value)) got.push_back(uint32_t(std::stoul(m[1], nullptr, 16)));
    ASSERT_EQ(got.size(), fns.size() * 64) << r.out.substr(0, 2000) << r.err;

    // The bytes written back as a dump of the simulated PC.
    std::string written;
    size_t k = 0;
    for (const Function& f : fns) {
        char line[80];
        std::snprintf(line, sizeof line, "%02x:%02x.%x read back\n", f.bus, f.dev, f.fn);
        written += line;
        for (int reg = 0; reg < 256; reg += 4, k++) {
            if (reg + 4 <= int(f.bytes.size())) {
                EXPECT_EQ(got[k], dword(f.bytes, reg))
                    << GetParam() << " " << std::hex << f.bus << ":" << f.dev << "." << f.fn << " reg " << reg;
            }
            if (reg % 16 == 0) {
                std::snprintf(line, sizeof line, "%02x:", reg);
                written += line;
            }
            for (int b = 0; b < 4; b++) {
                std::snprintf(line, sizeof line, " %02x", unsigned(got[k] >> (8 * b)) & 0xFF);
                written += line;
            }
            if (reg % 16 == 12) written += "\n";
        }
        written += "\n";
    }
    if (!have_lspci()) GTEST_SKIP() << "lspci (package pciutils) not installed: its reading not compared";
    std::string back = testing::TempDir() + "/written_" + GetParam();
    std::ofstream(back) << written;
    for (const char* args : {" -nn -xxx", " -nn -vv"}) {
        std::string theirs = without_extended(lspci("-F " + path() + args));
        ASSERT_FALSE(theirs.empty());
        EXPECT_EQ(without_extended(lspci("-F " + back + args)), theirs) << args;
    }
    std::remove(back.c_str());
}

TEST_P(MachineCopy, PciBiosFindsEveryFunctionByDeviceAndByClass) {
    std::string e;
    auto m = sim::build_machine(read_text(path()), path(), &e);
    ASSERT_TRUE(m) << e;
    auto find = [&m](uint16_t ax, uint32_t ecx, uint32_t edx, int site) {
        for (uint16_t index = 0; index < 256; index++) {
            sim::RmRegs r;
            r.eax = ax, r.ecx = ecx, r.edx = edx, r.esi = index;
            m->real_mode_interrupt(0x1A, r);
            if (r.flags & 1) return false;
            if (int(r.ebx & 0xFFFF) == site) return true;
        }
        return false;
    };
    for (const Function& f : functions_of(read_text(path()))) {
        int site = f.bus << 8 | f.dev << 3 | f.fn;
        EXPECT_TRUE(find(0xB102, dword(f.bytes, 0) >> 16, dword(f.bytes, 0) & 0xFFFF, site)) << std::hex << site;
        EXPECT_TRUE(find(0xB103, dword(f.bytes, 8) >> 8, 0, site)) << std::hex << site;
    }
}

// Both programs list the same devices (the Windows build's registry from
// the Configuration Manager's tree, in its own order and with plain device
// numbers, so rows are compared without order and without that column).
TEST_P(MachineCopy, BothProgramsRegisterTheSameDevices) {
    if (kt::kavrinwin_path().empty()) GTEST_SKIP() << "no kavrinwin in this build";
    auto rows = [this](const std::string& program) {
        std::multiset<std::string> out;
        std::regex row(R"(^ [ *] +\d+ +\d+:0x[0-9a-f]{2} (0x.*)$)");
        std::istringstream in(run(program, path(), "").out);
        std::smatch m;
        for (std::string l; std::getline(in, l);)
            if (std::regex_match(l, m, row)) out.insert(m[1]);
        return out;
    };
    std::multiset<std::string> dos = rows(kt::kavrin_path());
    size_t devices = 0;
    for (const Function& f : functions_of(read_text(path()))) devices += f.fn == 0;
    EXPECT_EQ(dos.size(), devices);
    EXPECT_EQ(rows(kt::kavrinwin_path()), dos);
}

// The maker's board in a copy of a PC is the chip model on the default
// machine's board: its register and EEPROM consoles list what they list on
// the default machine.
TEST(MachineCopyBoard, RegistersAndEepromAsOnTheDefaultMachine) {
    const std::string cmds = "lcr\nrtr\neep\nre hbuf l 10\ndb hbuf l 10\n";
    auto listing = [&cmds](const std::string& machine) {
        kt::launch_options opt = kt::monitor_options(kt::kavrin_path());
        opt.argv.push_back("-q");
        if (!machine.empty()) opt.env_set.push_back("KAVRIN_MACHINE=" + machine);
        std::string out = kt::run_piped(opt, cmds + "quit\n", 60000).out;
        // The host buffer lies at the top of RAM: the address column differs.
        return std::regex_replace(out, std::regex("(^|\n)[0-9a-f]{8} "), "$1hbuf ");
    };
    std::string copy = listing(std::string(FIXTURES) + "/hand_made.lspci");
    EXPECT_NE(copy.find("Range for PCI to LocAddrSpace 0"), std::string::npos) << copy;
    EXPECT_EQ(copy, listing(""));
}

INSTANTIATE_TEST_SUITE_P(Dumps, MachineCopy, testing::ValuesIn(DUMPS), [](const auto& info) {
    std::string n = info.param;
    return n.substr(0, n.find('.'));
});

}  // namespace
