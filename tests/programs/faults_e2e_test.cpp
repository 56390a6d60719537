// Each fault the programs can meet, end to end: the line it prints, and the
// monitor still answering the next command.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/sim/sim.h"
#include "tests/support/pty_session.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

const char* const ALIVE_CMD = "expr 1+1\n";
const char* const ALIVE = "0x00000002 = 2t";

struct Program {
    std::string name, path;
    bool dos;
};

std::vector<Program> programs() {
    std::vector<Program> v = {{"kavrin", kt::kavrin_path(), true}};
    std::string win = kt::kavrinwin_path();
    if (!win.empty() && access(win.c_str(), X_OK) == 0) v.push_back({"kavrinwin", win, false});
    return v;
}

// The programs' main built with the allocation switches (alloc_switches.cpp).
std::vector<Program> allocfail_programs() {
    std::vector<Program> v = {{"kavrin_allocfail", KAVRIN_ALLOCFAIL_BIN, true}};
#ifdef KAVRINWIN_ALLOCFAIL_BIN
    if (access(KAVRINWIN_ALLOCFAIL_BIN, X_OK) == 0) v.push_back({"kavrinwin_allocfail", KAVRINWIN_ALLOCFAIL_BIN, false});
#endif
    return v;
}

class Faults : public testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(dir_.empty()); }

    void write(const std::string& name, const std::string& text) {
        std::ofstream(dir_ + "/" + name, std::ios::binary) << text;
    }
    std::string read(const std::string& name) {
        std::ifstream f(dir_ + "/" + name, std::ios::binary);
        std::ostringstream s;
        s << f.rdbuf();
        return s.str();
    }
    // Runs the program in the test's directory on the machine (empty: the
    // default) with the script piped in, followed by the liveness command.
    kt::piped_result run(const Program& p, const std::string& machine, const std::string& script,
                         std::vector<std::string> env = {}) {
        kt::launch_options o = kt::monitor_options(p.path);
        o.cwd = dir_;
        if (!machine.empty()) {
            write("machine.txt", machine);
            env.push_back("KAVRIN_MACHINE=" + dir_ + "/machine.txt");
        }
        for (auto& e : env) o.env_set.push_back(e);
        return kt::run_piped(o, script + ALIVE_CMD, 60000);
    }

    kt::scratch_dir scratch_{"faults"};
    const std::string& dir_ = scratch_.path();
};

std::string with_fault(const std::string& line) { return sim::default_machine_text() + "\n" + line + "\n"; }

// The machine faults: the message, and the monitor going on after it.
TEST_F(Faults, MachineFaultsReportOneLineAndTheMonitorGoesOn) {
    struct Case {
        const char* what;
        std::string machine;
        std::vector<std::string> env;
        const char* script;
        std::vector<std::string> expect;
        bool dos_only;
    } cases[] = {
        {"no PCI BIOS", with_fault("fault no_pci_bios"), {}, "regdevs\npcr\n",
         {"InitPciBios() failure initializing PCI BIOS\n", "No PCI devices in registry"}, true},
        {"no PCI device", "ram 16M\n", {}, "pcr\n",
         {"RegisterDevs() unable to register any PCI devices\n", "No PCI devices in registry"}, false},
        {"no device of the maker", "ram 16M\ndevice 0:0.0 plain vendor=0x7e11 device=0x0100\n", {}, "rtr\n",
         {"InitPci() could not find device with Zelkor Vendor ID (0x5a4c)\n"}, false},
        {"more than 100 devices", with_fault("fault many_devices"), {}, "",
         {"InitPci() warning: logical device registry full (100 devices)\n"}, false},
        {"EEPROM never ready", with_fault("fault eeprom_never_ready"), {}, "we hbuf l 2\nwe hbuf l 2\n",
         {"EepromWriteWord(): Busy timeout EEPROM addr:0x00\nWrite EEPROM: Error writing\n&we hbuf l 2\n"
          "EepromWriteWord(): Busy timeout EEPROM addr:0x00\nWrite EEPROM: Error writing\n"},
         false},
        // A data line stuck high reads as a blank EEPROM: every word 0xffff.
        {"EEPROM data stuck high", with_fault("fault eeprom_stuck_high"), {}, "re hbuf l 2\ndw hbuf l 4\n",
         {" ffff ffff           -"}, false},
        {"descriptor table exhausted", "", {"KAVRIN_DOS16M=nodescriptors"}, "f 100 l 4 1\n",
         {"InitPci():Memory allocation failed.", "fill(): Problem in pmiMapPhysToProtPtr()\n"}, true},
    };
    for (const Program& p : programs()) {
        for (const Case& c : cases) {
            if (c.dos_only && !p.dos) continue;
            SCOPED_TRACE(p.name + ": " + c.what);
            kt::piped_result r = run(p, c.machine, c.script, c.env);
            ASSERT_TRUE(r.finished);
            for (const std::string& e : c.expect) EXPECT_NE(r.out.find(e), std::string::npos) << r.out;
            EXPECT_NE(r.out.find(ALIVE), std::string::npos) << r.out;
            EXPECT_EQ(r.err, "");
        }
    }
}

// Each allocation the monitor makes, failing: the store areas, the history
// ring and the host buffer at start-up, the repeat copy, and windows in the
// middle of a command (the first or the second of the two a command needs).
TEST_F(Faults, AllocationFailuresReportOneLineAndTheMonitorGoesOn) {
    struct Case {
        const char* what;
        const char* fail;
        const char* script;
        std::vector<std::string> expect;  // on standard output
        const char* err;                  // standard error
        int only;  // 0 both programs, 1 the DOS one, 2 the Windows one
    } cases[] = {
        {"variable buffer", "store@1", "x = 1\n",
         {"Error allocating variables buffers\n", "&x = 1\nOut of variable space...\n"}, "", 0},
        {"macro name area", "store@2", "define m1 expr 5\nm1\n",
         {"Error allocating macro name buffer\n", "Out of macro space...\n", "??? m1\n"}, "", 0},
        {"macro body area", "store@3", "define m1 expr 5\n",
         {"Error allocating macro buffer\n", "Out of macro space...\n"}, "", 0},
        {"history ring", "history@1", "expr 3\nexpr 4\n", {"0x00000003 = 3t", "0x00000004 = 4t"},
         "Error allocating history buffer\n", 0},
        {"repeat copy", "repeat@1", "d 0 l 4; r 2;\n",
         {"Allocation for repeat command failed...\n0x00000002\n"}, "", 0},
        {"host buffer (DOS memory)", "dosmem@1", "re\n",
         {"\n  ** WARNING!! InitPci():Memory allocation failed.\n"}, "", 1},
        {"host buffer (Windows heap)", "heap@1", "re\n",
         {"\n  ** WARNING!! InitPci():Memory allocation failed.\n", "Read EEPROM: no host buffer (hbuf)\n"}, "", 2},
        {"first window of a move", "descriptor@1", "m 1000 l 10 2000\n",
         {"do_move(): problem moving data (count too large?)&"}, "", 1},
        {"second window of a fill", "descriptor@2", "f 1000 l 10 1 2\n",
         {"fill(): unable to complete fill (count too large?)\n"}, "", 1},
        {"window of an EEPROM write", "descriptor@1", "we hbuf l 1\n",
         {"Write EEPROM: Error getting pointer\n"}, "", 1},
        {"window of an EEPROM read", "descriptor@1", "re hbuf l 1\n",
         {"Read EEPROM: Error getting memory pointer&"}, "", 1},
    };
    for (const Program& p : allocfail_programs()) {
        for (const Case& c : cases) {
            if ((c.only == 1 && !p.dos) || (c.only == 2 && p.dos)) continue;
            SCOPED_TRACE(p.name + ": " + c.what);
            std::vector<std::string> env = {std::string("KAVRIN_FAIL_ALLOC=") + c.fail};
            // The driver module lies beside build/kavrinwin, not beside this build of it.
            if (!p.dos) env.push_back("KAVRIN_VXD_DIR=" + fs::path(kt::kavrinwin_path()).parent_path().string());
            kt::piped_result r = run(p, "", c.script, env);
            ASSERT_TRUE(r.finished);
            for (const std::string& e : c.expect) EXPECT_NE(r.out.find(e), std::string::npos) << e << "\n" << r.out;
            EXPECT_NE(r.out.find(ALIVE), std::string::npos) << r.out;
            EXPECT_EQ(r.err, c.err);
            EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0);
        }
    }
}

// The Windows program's own faults: the driver module missing, and each VMM
// service the driver relies on failing, at start-up or in the middle of a
// command (the second window of a fill).
TEST_F(Faults, WindowsDriverAndServiceFailures) {
    std::vector<Program> win;
    for (const Program& p : programs())
        if (!p.dos) win.push_back(p);
    if (win.empty()) GTEST_SKIP() << "no kavrinwin in this build";
    fs::create_directory(dir_ + "/nodriver");
    struct Case {
        const char* what;
        std::string env;
        const char* script;
        std::vector<std::string> expect;
    } cases[] = {
        // Start-up stops without a word (the device list is missing); the
        // first window then says why, and the ports still work.
        {"driver missing", "KAVRIN_VXD_DIR=" + dir_ + "/nodriver", "db 0 l 1\nib 80\n",
         {"vxdMapPhysToProtPtr(): error: 0001 mapping phys: 00000000\n", "0080 ff "}},
        {"page reservation", "KAVRIN_VMM_FAIL=_PageReserve@1", "f 1000 l 10 1 2\n",
         {"vxdMapPhysToProtPtr(): error: 0001 mapping phys: 00001000\nfill(): Problem in pmiMapPhysToProtPtr()\n"}},
        {"commit of the second window", "KAVRIN_VMM_FAIL=_PageCommitPhys@2", "f 1000 l 10 1 2\n",
         {"fill(): unable to complete fill (count too large?)\n"}},
        {"page lock", "KAVRIN_VMM_FAIL=_LinPageLock@1", "db 1000 l 1\n", {"vxdMapPhysToProtPtr(): error: 0001"}},
        // The message of a window that fails mid-line stands where the
        // element would, between the part of the line before and after it.
        {"page lock mid-line", "KAVRIN_VMM_FAIL=_LinPageLock@3", "db 1000 l 4\n",
         {"\n00001000 00 00 vxdMapPhysToProtPtr(): error: 0001 mapping phys: 00001002\n00 00             -"}},
        // Also behind whole lines that a listing without pauses holds back:
        // they come out first.
        {"page lock in a later line", "KAVRIN_VMM_FAIL=_LinPageLock@40", "db 1000 l 30\n",
         {"................\n00001010 00 00 00 00 00 00 00 vxdMapPhysToProtPtr(): error: 0001 mapping phys: 00001017\n00 - 00"}},
        {"page unlock", "KAVRIN_VMM_FAIL=_LinPageUnLock@1", "db 1000 l 1\n",
         {"vxdFreeDesc(): error: 0005: Error freeing physical memory (ZelkorERR_UNMAPERR)"}},
        {"page table copy", "KAVRIN_VMM_FAIL=_CopyPageTable@1", "",
         {"(ZelkorERR_PAGETABLE)", "InitPci():Memory allocation failed."}},
        {"configuration access", "KAVRIN_VMM_FAIL=_CONFIGMG_Call_Enumerator_Function", "",
         {"InitPci() could not find device with Zelkor Vendor ID (0x5a4c)\n"}},
        {"registry", "KAVRIN_WIN95=noregistry", "pcr 0\n",
         {"RegisterDevs() unable to register any PCI devices\n", "No PCI devices in registry"}},
    };
    for (const Program& p : win) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            kt::piped_result r = run(p, "", c.script, {c.env});
            ASSERT_TRUE(r.finished);
            for (const std::string& e : c.expect) EXPECT_NE(r.out.find(e), std::string::npos) << e << "\n" << r.out;
            EXPECT_NE(r.out.find(ALIVE), std::string::npos) << r.out;
            EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0);
        }
    }
}

TEST_F(Faults, CommandFilesThatCannotBeReadOrAreOdd) {
    mkdir((dir_ + "/adir").c_str(), 0755);
    // Backspaces edit, escape clears the line, NUL starts a two-byte key, a
    // line beyond 255 characters is refused whole, and the last line has no
    // newline.
    std::string long_line = "expr 7" + std::string(300, '0') + "1";
    using namespace std::string_literals;
    write("odd.mon", "x = 5\b6\nvars\x1b"s + "expr 3+4\nexpr 1\0"s + "2+2\n" + long_line + "\nexpr 9+9");
    for (const Program& p : programs()) {
        SCOPED_TRACE(p.name);
        kt::piped_result r = run(p, "", "read nothere.mon\nread adir\nread odd.mon\nx\n");
        ASSERT_TRUE(r.finished);
        EXPECT_NE(r.out.find("file open error on nothere.mon\n"), std::string::npos);
        EXPECT_NE(r.out.find("file error on input device!\n"), std::string::npos);
        EXPECT_NE(r.out.find("0x00000007 = 7t"), std::string::npos) << "escape cleared vars";
        EXPECT_NE(r.out.find("0x00000003 = 3t"), std::string::npos) << "NUL took the 2 as a scan code";
        EXPECT_NE(r.out.find("odd.mon:4: line longer than 255 characters, not run\n"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("0x00000000 = 0t"), std::string::npos) << "a line cut at column 255 ran";
        EXPECT_NE(r.out.find("0x00000012 = 18t"), std::string::npos) << "the last line ran without a newline";
        EXPECT_NE(r.out.find("&x\n0x00000006\n"), std::string::npos) << "backspace replaced the 5";
        EXPECT_NE(r.out.find(ALIVE), std::string::npos);
    }
}

// A save that the disk refuses says so and leaves the earlier file whole:
// the program writes a temporary file beside it and renames it only when
// complete.  The temporary name is a link to a device that is always full.
TEST_F(Faults, FullDiskWhileSavingKeepsThePreviousFile) {
    for (const Program& p : programs()) {
        SCOPED_TRACE(p.name);
        write("x.mon", "v = 00000001\n");
        // No file may grow (a full disk), and the size signal is ignored, so
        // the write fails as on a full disk.
        kt::launch_options o = kt::monitor_options("/bin/sh");
        o.argv = {"/bin/sh", "-c", "trap '' XFSZ; ulimit -f 0; exec \"$0\"", p.path};
        o.cwd = dir_;
        kt::piped_result r = kt::run_piped(o, std::string("v = 2\nsave x.mon\n") + ALIVE_CMD, 60000);
        ASSERT_TRUE(r.finished);
        EXPECT_NE(r.out.find("error on x.mon: File too large\n"), std::string::npos) << r.out;
        EXPECT_EQ(read("x.mon"), "v = 00000001\n");
        EXPECT_NE(r.out.find(ALIVE), std::string::npos);
        for (const auto& e : fs::directory_iterator(dir_))
            EXPECT_TRUE(e.path().filename() == "x.mon" || e.path().filename() == "mapgate.log") << e.path();
        // Once the disk has room the same save replaces the file.
        r = run(p, "", "v = 2\nsave x.mon\n");
        EXPECT_NE(read("x.mon").find("v = 00000002h\n"), std::string::npos);
    }
}

}  // namespace
