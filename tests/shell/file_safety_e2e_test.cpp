// save and read against whatever stands at the name, on every program: a
// save replaces only a regular file, and only with a complete one; a FIFO
// with nobody at the other end waits until the break key ends the wait.
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/other_user.h"
#include "tests/support/programs.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

class FileSafety : public testing::TestWithParam<kt::program> {
protected:
    void SetUp() override { ASSERT_FALSE(dir_.empty()); }
    std::string at(const std::string& name) const { return dir_ + "/" + name; }
    void write(const std::string& name, const std::string& text, mode_t mode = 0644) {
        std::ofstream(at(name), std::ios::binary) << text;
        chmod(at(name).c_str(), mode);
    }
    std::string contents(const std::string& name) const {
        std::ifstream in(at(name), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    kt::reachable_programs bin_;
    kt::scratch_dir scratch_{"files"};
    const std::string& dir_ = scratch_.path();
};

// What save writes for the one variable the scripts set, among the others.
constexpr const char* SAVED_LINE = "mark = 00005a5ah\n";

// What save meets at each name (set up in the test): refused as a file that
// cannot be opened, with the reason, or written.
struct refusal {
    const char* name;
    const char* reason;
};
const refusal refused[] = {
    {"empty_dir", "Is a directory"},
    {"full_dir", "Is a directory"},              // with a file in it
    {"readonly.mon", "Permission denied"},       // its own mode forbids writing
};
const char* const written[] = {
    "to_null",      // a symlink to a character device: written through
    "link",         // a symlink to a regular file in another directory
    "private.mon",  // mode 0640, kept
    "new.mon",      // nothing there yet
};

TEST_P(FileSafety, SaveReplacesOnlyARegularFileAndOnlyWithACompleteOne) {
    fs::create_directory(at("empty_dir"));
    fs::create_directory(at("full_dir"));
    write("full_dir/inside", "kept\n");
    fs::create_directory(at("sub"));
    write("sub/real.mon", "old\n");
    fs::create_symlink("sub/real.mon", at("link"));
    fs::create_symlink("/dev/null", at("to_null"));
    write("readonly.mon", "old\n", 0444);
    write("private.mon", "old\n", 0640);
    // The owner's permissions hold only for a user who is not root: as root,
    // the program runs as nobody, who owns the fixture.
    bool as_nobody = geteuid() == 0;
    if (as_nobody) {
        for (const auto& e : fs::recursive_directory_iterator(dir_))
            ASSERT_EQ(lchown(e.path().c_str(), kt::NOBODY, kt::NOBODY), 0) << e.path();
    }
    chmod(dir_.c_str(), 0777);

    std::string script = "mark = 5a5a\n";
    for (const refusal& c : refused) script += std::string("save ") + c.name + "\n";
    for (const char* name : written) script += std::string("save ") + name + "\n";
    script += "quit\n";
    kt::launch_options opt = kt::program_options(GetParam(), dir_);
    std::string why;
    if (as_nobody && !kt::run_as(&opt, &bin_, kt::NOBODY, kt::NOBODY, {}, &why)) GTEST_SKIP() << why;
    kt::piped_result r = kt::run_piped(opt, script);
    ASSERT_TRUE(r.finished) << r.out;

    for (const refusal& c : refused)
        EXPECT_NE(r.out.find(std::string("&save ") + c.name + "\nfile open error on " + c.name + ": " + c.reason + "\n"),
                  std::string::npos)
            << c.name << "\n" << r.out;
    for (const char* name : written)
        EXPECT_NE(r.out.find(std::string("&save ") + name + "\n&"), std::string::npos) << name << "\n" << r.out;

    EXPECT_TRUE(fs::is_directory(at("empty_dir")));
    EXPECT_TRUE(fs::is_empty(at("empty_dir")));
    EXPECT_EQ(contents("full_dir/inside"), "kept\n");
    EXPECT_TRUE(fs::is_symlink(at("to_null")));
    EXPECT_TRUE(fs::is_symlink(at("link")));
    EXPECT_NE(contents("sub/real.mon").find(SAVED_LINE), std::string::npos);
    EXPECT_EQ(contents("readonly.mon"), "old\n");
    EXPECT_NE(contents("private.mon").find(SAVED_LINE), std::string::npos);
    EXPECT_EQ(fs::status(at("private.mon")).permissions(), fs::perms(0640));
    EXPECT_NE(contents("new.mon").find(SAVED_LINE), std::string::npos);
    // Nothing but what was there and the new file: no temporary file is left.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_))
        if (e.path().filename() != "mapgate.log") names.push_back(e.path().filename());  // the driver's
    for (const auto& e : fs::directory_iterator(at("sub"))) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"empty_dir", "full_dir", "link", "new.mon", "private.mon",
                                               "readonly.mon", "real.mon", "sub", "to_null"}));
}

// A FIFO is written as it is, to whoever reads it, and stays a FIFO.
TEST_P(FileSafety, SaveToAFifoWritesToItsReader) {
    ASSERT_EQ(mkfifo(at("pipe").c_str(), 0644), 0);
    std::string got;
    // The reader is there before the program starts and gives up after 10 s,
    // should the FIFO have been replaced by a file.
    int fd = open(at("pipe").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    std::thread reader([&] {
        char buf[512];
        for (int waits = 0; waits < 50;) {
            pollfd pfd{fd, POLLIN, 0};
            if (poll(&pfd, 1, 200) <= 0) { waits++; continue; }
            ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0) break;  // the writer has closed its end
            got.append(buf, size_t(n));
        }
        close(fd);
    });
    kt::piped_result r = kt::run_piped(kt::program_options(GetParam(), dir_), "mark = 5a5a\nsave pipe\nquit\n");
    reader.join();
    ASSERT_TRUE(r.finished) << r.out;
    EXPECT_NE(r.out.find("&save pipe\n&"), std::string::npos) << r.out;
    EXPECT_NE(got.find(SAVED_LINE), std::string::npos) << got;
    struct stat st;
    ASSERT_EQ(lstat(at("pipe").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// A FIFO whose reader goes away before the save is written: the save fails
// with its message and the monitor goes on.  The pipe is full before the
// program opens it, so its write waits until the reader, which watches for
// that open, has gone.
TEST_P(FileSafety, SaveToAFifoWhoseReaderLeavesFailsAndTheMonitorGoesOn) {
    ASSERT_EQ(mkfifo(at("pipe").c_str(), 0644), 0);
    int rd = open(at("pipe").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    int wr = open(at("pipe").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(rd, 0);
    ASSERT_GE(wr, 0);
    const std::string page(4096, 'x');
    while (::write(wr, page.data(), page.size()) > 0) {
    }
    while (::write(wr, "x", 1) > 0) {
    }
    int watch = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, at("pipe").c_str(), IN_OPEN), 0);
    std::thread reader([&] {
        pollfd pfd{watch, POLLIN, 0};
        poll(&pfd, 1, 10000);
        close(rd);
        close(wr);
    });
    kt::piped_result r =
        kt::run_piped(kt::program_options(GetParam(), dir_), "mark = 5a5a\nsave pipe\n1234+1\nquit\n");
    reader.join();
    close(watch);
    ASSERT_TRUE(r.finished) << r.out;
    ASSERT_TRUE(WIFEXITED(r.status)) << r.status;
    EXPECT_NE(r.out.find("&save pipe\nfile close error on pipe: Broken pipe\n&1234+1\n0x00001235\n"), std::string::npos)
        << r.out;
}

// The names of the program's own descriptors lead, through links that read
// "pipe:[N]", to the pipes it writes to: the save goes there, and a directory
// reached that way is still refused.
TEST_P(FileSafety, SaveToTheProgramsOwnOutputsWritesIntoTheirPipes) {
    kt::piped_result r = kt::run_piped(kt::program_options(GetParam(), dir_),
                                       "mark = 5a5a\nsave /dev/stdout\nsave /dev/fd/2\nsave /dev/fd\nquit\n");
    ASSERT_TRUE(r.finished) << r.out;
    size_t saved = r.out.find("&save /dev/stdout\n");
    ASSERT_NE(saved, std::string::npos) << r.out;
    EXPECT_NE(r.out.find(SAVED_LINE, saved), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(SAVED_LINE), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("&save /dev/fd\nfile open error on /dev/fd: Is a directory\n"), std::string::npos) << r.out;
}

// Standard output sent to a file: a save into it, by the descriptor's name
// or by the file's own, goes into the output at its place; a new file put at
// the name would cut off what the monitor printed before and after it.
TEST_P(FileSafety, SaveIntoTheFileThatIsTheProgramsOutputKeepsTheOutput) {
    for (const char* name : {"/dev/stdout", "out.txt"}) {
        SCOPED_TRACE(name);
        kt::launch_options opt = kt::program_options(GetParam(), dir_);
        opt.argv = {"/bin/sh", "-c", "exec \"$0\" > out.txt", opt.argv[0]};
        kt::piped_result r = kt::run_piped(opt, std::string("mark = 5a5a\n1+1\nsave ") + name + "\n2+2\nquit\n");
        ASSERT_TRUE(r.finished);
        std::string out = contents("out.txt");
        size_t saved = out.find(SAVED_LINE);
        ASSERT_NE(saved, std::string::npos) << out;
        EXPECT_LT(out.find("0x00000002\n&save "), saved) << out;
        EXPECT_NE(out.find("&2+2\n0x00000004\n&quit\n", saved), std::string::npos) << out;
    }
}

// Opening a FIFO waits for the other end; the break key ends the wait with
// the open failure, and the monitor goes on.
TEST_P(FileSafety, BreakKeyEndsTheWaitForTheOtherEndOfAFifo) {
    ASSERT_EQ(mkfifo(at("pipe").c_str(), 0644), 0);
    kt::pty_session p;
    ASSERT_TRUE(p.start(kt::program_options(GetParam(), dir_))) << p.error();
    ASSERT_TRUE(p.expect("&")) << p.text();
    // save gives the reason; read's message is the plain one.
    for (const char* command : {"read pipe", "save pipe"}) {
        SCOPED_TRACE(command);
        p.type(std::string(command) + "\r");
        p.settle(150);
        EXPECT_EQ(p.rest().find("&"), std::string::npos) << "did not wait: " << p.rest();
        p.type("\x03");
        EXPECT_TRUE(p.expect(command[0] == 'r' ? "file open error on pipe\n&"
                                               : "file open error on pipe: Interrupted system call\n&"))
            << p.text();
        p.type("1234+1\r");
        EXPECT_TRUE(p.expect("0x00001235\n&")) << p.text();
    }
    p.type("quit\r");
    ASSERT_TRUE(p.wait_exit().has_value());
    struct stat st;
    ASSERT_EQ(lstat(at("pipe").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// Names in a shared sticky directory that another user planted: what the
// kernel refuses root with the protected_* settings on ("> name" in a
// shell) is refused with its reason and nothing is touched; a link the
// kernel follows is written through and stays a link.
TEST_P(FileSafety, NamesTheKernelProtectsAreRefusedWithItsReason) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to plant the names as another user";
    kt::protected_names protection;
    if (!protection.ok()) GTEST_SKIP() << protection.why();
    chmod(dir_.c_str(), 0755);
    fs::create_directory(at("private"));
    chmod(at("private").c_str(), 0700);
    write("private/victim.mon", "secret\n", 0600);
    write("private/mine.mon", "old\n", 0600);
    fs::create_directory(at("shared"));
    chmod(at("shared").c_str(), 01777);
    ASSERT_TRUE(kt::as_user(kt::NOBODY, kt::NOBODY, [&] {
        int fd = open(at("shared/theirs.mon").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        return symlink(at("private/victim.mon").c_str(), at("shared/evil.mon").c_str()) == 0 && fd >= 0 &&
               ::write(fd, "theirs\n", 7) == 7 && close(fd) == 0 && mkfifo(at("shared/fifo").c_str(), 0666) == 0;
    }));
    fs::create_symlink(at("private/mine.mon"), at("shared/mine.mon"));  // root's own link
    struct case_ {
        const char* name;
        const char* file;      // what must be unchanged afterwards, or written
        const char* unchanged;
    } cases[] = {
        {"shared/evil.mon", "private/victim.mon", "secret\n"},  // protected_symlinks
        {"shared/theirs.mon", "shared/theirs.mon", "theirs\n"},  // protected_regular
        {"shared/fifo", nullptr, nullptr},                        // protected_fifos: no wait for a reader
        {"shared/mine.mon", "private/mine.mon", nullptr},         // followed
    };
    std::string script = "mark = 5a5a\n";
    for (const case_& c : cases) script += std::string("save ") + c.name + "\n";
    kt::piped_result r = kt::run_piped(kt::program_options(GetParam(), dir_), script + "quit\n", 10000);
    ASSERT_TRUE(r.finished) << r.out;
    for (const case_& c : cases) {
        SCOPED_TRACE(c.name);
        bool refused = c.unchanged != nullptr || c.file == nullptr;
        std::string said = std::string("&save ") + c.name + "\n" +
                           (refused ? std::string("file open error on ") + c.name + ": Permission denied\n" : "") + "&";
        EXPECT_NE(r.out.find(said), std::string::npos) << r.out;
        if (c.unchanged) {
            EXPECT_EQ(contents(c.file), c.unchanged);
        } else if (c.file) {
            EXPECT_NE(contents(c.file).find(SAVED_LINE), std::string::npos);
        }
    }
    EXPECT_TRUE(fs::is_symlink(at("shared/evil.mon")));
    EXPECT_TRUE(fs::is_symlink(at("shared/mine.mon")));
    EXPECT_TRUE(fs::is_fifo(at("shared/fifo")));
}

// A user who may write another user's file saves it as a file of his own:
// the group is kept where he is a member of it, and one line says what
// could not be kept.  The two users are spare ids run by root.
TEST_P(FileSafety, OwnerAndGroupAreKeptAsFarAsTheUserMay) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to run the program as a second user";
    const unsigned bob = kt::SPARE_USER, shared = kt::SPARE_GROUP, alice = kt::NOBODY;
    chmod(dir_.c_str(), 0777);
    struct case_ {
        const char* name;
        unsigned uid, gid;
        mode_t mode;
        unsigned want_gid;
        const char* line;  // what the save says, after the name
    } cases[] = {
        {"shared.mon", alice, shared, 0660, shared, "the owner"},
        {"foreign.mon", alice, alice, 0666, bob, "the owner and group"},
        {"own.mon", bob, shared, 0640, shared, nullptr},
    };
    std::string script = "mark = 5a5a\n";
    for (const case_& c : cases) {
        write(c.name, "old\n", c.mode);
        ASSERT_EQ(chown(at(c.name).c_str(), c.uid, c.gid), 0);
        script += std::string("save ") + c.name + "\n";
    }
    kt::launch_options opt = kt::program_options(GetParam(), dir_);
    std::string why;
    if (!kt::run_as(&opt, &bin_, bob, bob, {shared}, &why)) GTEST_SKIP() << why;
    kt::piped_result r = kt::run_piped(opt, script + "quit\n");
    ASSERT_TRUE(r.finished) << r.out;
    for (const case_& c : cases) {
        SCOPED_TRACE(c.name);
        std::string said = std::string("&save ") + c.name + "\n";
        if (c.line)
            said += std::string(c.name) + ": the new file could not keep " + c.line +
                    " of the old one: Operation not permitted\n";
        EXPECT_NE(r.out.find(said + "&"), std::string::npos) << r.out;
        struct stat st;
        ASSERT_EQ(stat(at(c.name).c_str(), &st), 0);
        EXPECT_NE(contents(c.name).find(SAVED_LINE), std::string::npos);
        EXPECT_EQ(st.st_uid, bob);
        EXPECT_EQ(st.st_gid, c.want_gid);
        EXPECT_EQ(st.st_mode & 07777, c.mode);
    }
}

// Saves that need a new file beside the target: a name of nearly the most a
// directory takes is saved (the new file's name does not grow with it); a
// writable file in a directory the user may not write is refused with why,
// and stays as it was, since writing it in place would lose it on a failed
// write.
TEST_P(FileSafety, NamesThatNeedANewFileBesideThem) {
    const std::string long_name(249, 'n');
    fs::create_directory(at("closed"));
    write("closed/open.mon", "old\n", 0666);
    chmod(at("closed").c_str(), 0555);
    chmod(dir_.c_str(), 0777);
    kt::launch_options opt = kt::program_options(GetParam(), dir_);
    std::string why;
    if (geteuid() == 0 && !kt::run_as(&opt, &bin_, kt::NOBODY, kt::NOBODY, {}, &why)) GTEST_SKIP() << why;
    kt::piped_result r =
        kt::run_piped(opt, "mark = 5a5a\nsave " + long_name + "\nsave closed/open.mon\nquit\n");
    ASSERT_TRUE(r.finished) << r.out;
    EXPECT_NE(r.out.find("&save " + long_name + "\n&"), std::string::npos) << r.out;
    EXPECT_NE(contents(long_name).find(SAVED_LINE), std::string::npos);
    EXPECT_NE(r.out.find("&save closed/open.mon\nfile open error on closed/open.mon: cannot make a new file "
                         "beside it: Permission denied\n&"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(contents("closed/open.mon"), "old\n");
}

INSTANTIATE_TEST_SUITE_P(Programs, FileSafety, testing::ValuesIn(kt::monitor_programs()),
                         [](const testing::TestParamInfo<kt::program>& i) { return i.param.name; });

}  // namespace
