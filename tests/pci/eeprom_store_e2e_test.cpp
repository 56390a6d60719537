// A board's EEPROM kept in a file (eeprom_file=) by the programs over the
// simulated PC: two programs on one store, killed at random while they
// write; a second program while the first holds the store; and what stands
// at the store's name (a symlink, a mode, a read-only or empty file, a
// leftover of a killed run).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/other_user.h"
#include "tests/support/programs.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

// The programs that run over the simulated PC, where the store lives.
std::vector<kt::program> sim_programs() {
    std::vector<kt::program> v;
    for (const kt::program& p : kt::monitor_programs())
        if (std::string(p.name) != "kavrinlx") v.push_back(p);
    return v;
}

class EepromStore : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.empty());
        write("machine.txt",
              "ram 32M\n"
              "device 0:b.0 tesselr3 eeprom_file=store.txt\n"
              "local 0:b.0 0x10000000 0x100000\n");
    }
    std::string at(const std::string& name) const { return dir_ + "/" + name; }
    void write(const std::string& name, const std::string& text) {
        std::ofstream(at(name), std::ios::binary) << text;
    }
    std::string contents(const std::string& name) const {
        std::ifstream in(at(name), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    kt::launch_options options(const kt::program& p) const {
        kt::launch_options o = kt::program_options(p, dir_);
        o.env_set.push_back("KAVRIN_MACHINE=" + at("machine.txt"));
        o.separate_stderr = true;
        return o;
    }
    kt::piped_result run(const kt::program& p, const std::string& script) {
        kt::piped_result r = kt::run_piped(options(p), script + "quit\n", 20000);
        EXPECT_TRUE(r.finished) << r.out;
        return r;
    }
    kt::reachable_programs bin_;
    kt::scratch_dir scratch_{"eeprom"};
    const std::string& dir_ = scratch_.path();
};

// The EEPROM words of a store's text (comments left out).
int word_count(const std::string& text) {
    std::istringstream in(text);
    int n = 0;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line.substr(0, line.find('#')));
        for (std::string w; words >> w;) n++;
    }
    return n;
}

// An image with mailbox 0 (EEPROM register 0xc) holding 0x12345678.
std::string image_with_mailbox() {
    std::string s = "# serial EEPROM, 64 words, word 0 first\n";
    for (int i = 0; i < 64; i++) s += std::string(i == 6 ? "1234" : i == 7 ? "5678" : "ffff") + (i % 8 == 7 ? "\n" : " ");
    return s;
}

pid_t spawn_script(const kt::launch_options& o, const std::string& script_path) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, script_path.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> env = o.env_set;
    for (char** e = environ; *e; e++) {
        std::string kv = *e, name = kv.substr(0, kv.find('='));
        bool dropped = name == "MON" || name == "KAVRIN_MACHINE";
        for (const std::string& s : o.env_set) dropped |= s.rfind(name + "=", 0) == 0;
        if (!dropped) env.push_back(kv);
    }
    std::vector<char*> argv, envp;
    for (const std::string& a : o.argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

// Two programs write the store as fast as they can and are killed with
// SIGKILL at random moments, over and over, while a reader reads it: every
// read, and the store after every run, holds the whole image.
TEST_F(EepromStore, TwoProgramsKilledAtRandomNeverLeaveLessThanAWholeImage) {
    std::vector<kt::program> progs = sim_programs();
    write("loop", "eep c 11111111; eep c 22222222; r 0\n");
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0}, short_reads{0};
    std::thread reader([&] {
        while (!stop) {
            std::ifstream in(at("store.txt"), std::ios::binary);
            if (!in) continue;
            std::stringstream s;
            s << in.rdbuf();
            reads++;
            if (word_count(s.str()) != 64) short_reads++;
        }
    });
    std::mt19937 rng(1234);
    int runs_with_store = 0;
    for (int run = 0; run < 30; run++) {
        pid_t a = spawn_script(options(progs[run % progs.size()]), at("loop"));
        pid_t b = spawn_script(options(progs[(run + 1) % progs.size()]), at("loop"));
        ASSERT_GT(a, 0);
        ASSERT_GT(b, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(40 + rng() % 60));
        kill(run % 2 ? a : b, SIGKILL);
        std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 20));
        kill(run % 2 ? b : a, SIGKILL);
        waitpid(a, nullptr, 0);
        waitpid(b, nullptr, 0);
        if (!fs::exists(at("store.txt"))) continue;
        runs_with_store++;
        EXPECT_EQ(word_count(contents("store.txt")), 64) << "after run " << run;
    }
    stop = true;
    reader.join();
    EXPECT_GT(runs_with_store, 20);
    EXPECT_GT(reads.load(), 100);
    EXPECT_EQ(short_reads.load(), 0) << "of " << reads.load() << " reads";
    // What the killed runs left beside the store is never loaded.
    write("store.txt", image_with_mailbox());
    kt::piped_result r = run(progs[0], "eep c\n");
    EXPECT_NE(r.out.find("0x00c: 0x12345678"), std::string::npos) << r.out;
}

// While one program holds the store, a second says so once, works on its
// EEPROM in memory and never writes the file; the first goes on saving.
TEST_F(EepromStore, ASecondProgramKeepsItsEepromInMemory) {
    std::vector<kt::program> progs = sim_programs();
    write("store.txt", image_with_mailbox());
    kt::pty_session first;
    kt::launch_options o = options(progs.back());
    o.separate_stderr = false;
    ASSERT_TRUE(first.start(o)) << first.error();
    ASSERT_TRUE(first.expect("&")) << first.text();

    kt::piped_result second = run(progs[0], "eep c\neep c 22222222\neep c\n");
    EXPECT_EQ(second.err,
              "EEPROM file " + at("store.txt") +
                  " is in use by another program: this run keeps its EEPROM in memory\n");
    EXPECT_NE(second.out.find("&eep c\n0x00c: 0x12345678"), std::string::npos) << second.out;
    EXPECT_NE(second.out.find("&eep c\n0x00c: 0x22222222"), std::string::npos) << second.out;
    EXPECT_EQ(contents("store.txt"), image_with_mailbox());

    first.type("eep c 33333333\r");
    ASSERT_TRUE(first.expect("&")) << first.text();
    EXPECT_NE(contents("store.txt").find("3333 3333"), std::string::npos);
    first.type("quit\r");
    ASSERT_TRUE(first.wait_exit().has_value());
    // Once the first has ended, the store is free again.
    kt::piped_result third = run(progs[0], "eep c\n");
    EXPECT_EQ(third.err, "");
    EXPECT_NE(third.out.find("0x00c: 0x33333333"), std::string::npos) << third.out;
}

// What stands at the store's name, on each program over the simulated PC.
TEST_F(EepromStore, SymlinkModeReadOnlyAndEmptyStores) {
    for (const kt::program& p : sim_programs()) {
        SCOPED_TRACE(p.name);
        // Behind a symlink: written through, the link stays, the file keeps
        // its mode and (where the program may give it: as root) its owner.
        fs::remove(at("store.txt"));
        fs::create_directories(at("real"));
        write("real/ee.txt", image_with_mailbox());
        chmod(at("real/ee.txt").c_str(), 0640);
        bool as_root = geteuid() == 0;
        if (as_root) {
            ASSERT_EQ(chown(at("real/ee.txt").c_str(), 65534, 65534), 0);
        }
        fs::create_symlink("real/ee.txt", at("store.txt"));
        kt::piped_result r = run(p, "eep c 44444444\n");
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(fs::is_symlink(at("store.txt")));
        EXPECT_NE(contents("real/ee.txt").find("4444 4444"), std::string::npos);
        EXPECT_EQ(fs::status(at("real/ee.txt")).permissions(), fs::perms(0640));
        struct stat st;
        ASSERT_EQ(stat(at("real/ee.txt").c_str(), &st), 0);
        if (as_root) {
            EXPECT_EQ(st.st_uid, 65534u);
        }
        EXPECT_EQ(std::distance(fs::directory_iterator(at("real")), fs::directory_iterator()), 1);

        // Empty: said once, and the chip starts blank.
        fs::remove(at("store.txt"));
        write("store.txt", "");
        r = run(p, "eep c\n");
        EXPECT_EQ(r.err, "EEPROM file " + at("store.txt") +
                             " holds no EEPROM image: the EEPROM starts blank\n");
        EXPECT_NE(r.out.find("0x00c: 0xffffffff"), std::string::npos) << r.out;
        // Cut off inside a line: the same.
        write("store.txt", image_with_mailbox().substr(0, 70));
        r = run(p, "eep c\n");
        EXPECT_NE(r.err.find("holds no EEPROM image"), std::string::npos) << r.err;
    }
}

// A store its owner made read-only is not replaced, and the failed save is
// reported and fails a script under -e; as root the program runs as nobody
// for this.
TEST_F(EepromStore, AReadOnlyStoreIsNotReplaced) {
    write("store.txt", image_with_mailbox());
    chmod(at("store.txt").c_str(), 0444);
    chmod(dir_.c_str(), 0777);
    for (const kt::program& p : sim_programs()) {
        SCOPED_TRACE(p.name);
        kt::launch_options o = options(p);
        o.argv.push_back("-e");
        if (geteuid() == 0) {
            for (const auto& e : fs::directory_iterator(dir_)) ASSERT_EQ(lchown(e.path().c_str(), kt::NOBODY, kt::NOBODY), 0);
            std::string why;
            if (!kt::run_as(&o, &bin_, kt::NOBODY, kt::NOBODY, {}, &why)) GTEST_SKIP() << why;
        }
        kt::piped_result r = kt::run_piped(o, "eep c 55555555\n1+1\nquit\n", 20000);
        ASSERT_TRUE(r.finished);
        EXPECT_NE(r.err.find("EEPROM not saved: " + at("store.txt") + ": Permission denied\n"), std::string::npos)
            << r.err;
        EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 1) << r.status;
        EXPECT_EQ(r.out.find("0x00000002"), std::string::npos) << r.out;
        EXPECT_EQ(contents("store.txt"), image_with_mailbox());
    }
}

// What is no regular file at the store's name is refused at start-up, at
// once, without waiting for a FIFO's writer.
TEST_F(EepromStore, AStoreThatIsNoRegularFileIsRefusedAtStartUp) {
    ASSERT_EQ(mkfifo(at("store.txt").c_str(), 0644), 0);
    for (const kt::program& p : sim_programs()) {
        SCOPED_TRACE(p.name);
        kt::piped_result r = kt::run_piped(options(p), "quit\n", 5000);
        ASSERT_TRUE(r.finished) << "waited on the FIFO";
        EXPECT_NE(r.err.find(at("store.txt") + ":0: not a regular file"), std::string::npos) << r.err;
        EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 1) << r.status;
    }
}

// Root's program holds a store in a shared sticky directory; another user
// then plants a link to a private file at its name.  The kernel would not
// let root follow it, so neither does the store: the save is refused with
// the reason, and the private file stays as it was.
TEST_F(EepromStore, ALinkPlantedAfterStartUpIsFollowedOnlyAsTheKernelWould) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to plant the link as another user";
    kt::protected_names protection;
    if (!protection.ok()) GTEST_SKIP() << protection.why();
    chmod(dir_.c_str(), 0755);
    fs::create_directory(at("private"));
    chmod(at("private").c_str(), 0700);
    write("private/victim", "secret\n");
    fs::create_directory(at("shared"));
    chmod(at("shared").c_str(), 01777);
    write("machine.txt", "ram 32M\ndevice 0:b.0 tesselr3 eeprom_file=" + at("shared/ee.txt") + "\n");
    for (const kt::program& p : sim_programs()) {
        SCOPED_TRACE(p.name);
        fs::remove(at("shared/ee.txt"));
        kt::pty_session s;
        ASSERT_TRUE(s.start(options(p))) << s.error();
        ASSERT_TRUE(s.expect("&")) << s.text();
        ASSERT_TRUE(kt::as_user(kt::NOBODY, kt::NOBODY, [&] {
            return symlink(at("private/victim").c_str(), at("shared/ee.txt").c_str()) == 0;
        }));
        s.type("eep c 55555555\r");
        ASSERT_TRUE(s.expect("&")) << s.text();
        s.type("quit\r");
        ASSERT_TRUE(s.wait_exit().has_value());
        EXPECT_NE(s.stderr_text().find("EEPROM not saved: " + at("shared/ee.txt") + ": Permission denied\n"),
                  std::string::npos)
            << s.stderr_text();
        EXPECT_EQ(contents("private/victim"), "secret\n");
        EXPECT_TRUE(fs::is_symlink(at("shared/ee.txt")));
    }
}

// A second user who may write the first's store keeps its group (a member
// of it) and says in one line that the owner could not be kept.
TEST_F(EepromStore, AnotherUsersStoreKeepsItsGroup) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to run the program as a second user";
    chmod(dir_.c_str(), 0777);
    write("store.txt", image_with_mailbox());
    chmod(at("store.txt").c_str(), 0660);
    ASSERT_EQ(chown(at("store.txt").c_str(), kt::NOBODY, kt::SPARE_GROUP), 0);
    kt::program p = sim_programs()[0];
    kt::launch_options o = options(p);
    std::string why;
    if (!kt::run_as(&o, &bin_, kt::SPARE_USER, kt::SPARE_USER, {kt::SPARE_GROUP}, &why)) GTEST_SKIP() << why;
    kt::piped_result r = kt::run_piped(o, "eep c 66666666\nquit\n", 20000);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.err, "EEPROM file " + at("store.txt") +
                         ": the new file could not keep the owner of the old one: Operation not permitted\n");
    struct stat st;
    ASSERT_EQ(stat(at("store.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_gid, kt::SPARE_GROUP);
    EXPECT_EQ(st.st_mode & 07777, 0660u);
    EXPECT_NE(contents("store.txt").find("6666 6666"), std::string::npos);
}

}  // namespace
