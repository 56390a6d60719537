// The file-replacement library on its own: what save and the EEPROM store
// rely on beyond what a monitor session can show, above all that nothing is
// put in place over a file that changed after it was opened, and that no new
// file is left behind by a replacement that was given up.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "kavrin/replace_file.h"
#include "kavrin/save_file.h"
#include "tests/support/scratch_dir.h"

namespace fs = std::filesystem;
using namespace kavrin_file;

namespace {

class FileReplacement : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }
    std::string at(const std::string& name) const { return dir_.path() + "/" + name; }
    static void write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }
    static std::string read(const std::string& path) {
        std::ifstream f(path);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    // The names in the directory, sorted, as one string.
    std::string listing() const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_.path())) names.insert(e.path().filename().string());
        std::string all;
        for (const std::string& n : names) all += n + " ";
        return all;
    }
    static ino_t inode(const std::string& path) {
        struct stat st;
        return lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
    }

private:
    kt::scratch_dir dir_{"files"};
};

// A regular file gets its new contents as a new file of its own mode, put in
// place in one rename; a name that leads nowhere gets a new file; a link
// stays a link, and its file is the one replaced.
TEST_F(FileReplacement, SaveReplacesTheFileAtTheNameWithACompleteOne) {
    write(at("old"), "old contents\n");
    ASSERT_EQ(chmod(at("old").c_str(), 0640), 0);
    fs::create_symlink("old", at("link"));
    fs::create_symlink("made", at("dangling"));
    // Held open, the old file keeps its inode number from being used again.
    int held = open(at("old").c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ino_t before = inode(at("old"));
    const struct {
        const char* name;
        const char* file;  // where the contents land
    } cases[] = {{"old", "old"}, {"new", "new"}, {"link", "old"}, {"dangling", "made"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        save_target t;
        FILE* fp = save_open(at(c.name).c_str(), &t);
        ASSERT_NE(fp, nullptr) << std::strerror(errno);
        std::fprintf(fp, "saved at %s\n", c.name);
        ASSERT_TRUE(save_commit(&t)) << std::strerror(errno);
        EXPECT_EQ(read(at(c.file)), std::string("saved at ") + c.name + "\n");
    }
    EXPECT_NE(inode(at("old")), before);
    close(held);
    EXPECT_EQ(fs::status(at("old")).permissions(), fs::perms(0640));
    EXPECT_TRUE(fs::is_symlink(at("link")));
    EXPECT_TRUE(fs::is_symlink(at("dangling")));
    EXPECT_EQ(listing(), "dangling link made new old ");
}

// Given up after a write error: the old file as it was, no new file at a
// name that had none, nothing made through a link that led nowhere, and no
// hidden file left in the directory.
TEST_F(FileReplacement, AnAbandonedSaveLeavesEverythingAsItWas) {
    write(at("old"), "old contents\n");
    fs::create_symlink("made", at("dangling"));
    for (const char* name : {"old", "new", "dangling"}) {
        SCOPED_TRACE(name);
        save_target t;
        FILE* fp = save_open(at(name).c_str(), &t);
        ASSERT_NE(fp, nullptr) << std::strerror(errno);
        std::fputs("half", fp);
        errno = EIO;
        save_abandon(&t);
        EXPECT_EQ(errno, EIO);
    }
    EXPECT_EQ(read(at("old")), "old contents\n");
    EXPECT_EQ(listing(), "dangling old ");
}

// What is no file to replace: a directory is refused and left alone, a
// character device is written where it stands and stays one.
TEST_F(FileReplacement, SaveRefusesADirectoryAndWritesADeviceInPlace) {
    fs::create_directory(at("sub"));
    save_target t;
    EXPECT_EQ(save_open(at("sub").c_str(), &t), nullptr);
    EXPECT_EQ(errno, EISDIR);
    EXPECT_FALSE(t.beside);

    FILE* fp = save_open("/dev/null", &t);
    ASSERT_NE(fp, nullptr) << std::strerror(errno);
    EXPECT_EQ(t.tmp[0], '\0');
    std::fputs("gone\n", fp);
    EXPECT_TRUE(save_commit(&t));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_EQ(listing(), "sub ");
}

// The last step refuses when the name no longer holds the file that was
// opened (something was renamed over it meanwhile), or when something now
// stands at a name that was free: nothing is replaced, and unmake takes the
// new file away again.
TEST_F(FileReplacement, PlaceRefusesANameThatChangedSinceItWasOpened) {
    write(at("old"), "old\n");
    found_file f;
    ASSERT_TRUE(open_existing(at("old").c_str(), &f)) << std::strerror(errno);
    char tmp[16];
    int fd = make_sibling(f.dir, 0600, tmp);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ(std::strlen(tmp), 14u);
    write(at("other"), "other\n");
    fs::rename(at("other"), at("old"));
    EXPECT_FALSE(place(f, tmp));
    EXPECT_EQ(errno, EAGAIN);
    unmake(f, tmp);
    forget(&f);
    EXPECT_EQ(read(at("old")), "other\n");
    EXPECT_EQ(listing(), "old ");

    ASSERT_TRUE(find_new(at("late").c_str(), &f)) << std::strerror(errno);
    EXPECT_EQ(f.fd, -1);
    fd = make_sibling(f.dir, 0600, tmp);
    ASSERT_GE(fd, 0);
    close(fd);
    write(at("late"), "first\n");
    EXPECT_FALSE(place(f, tmp));
    unmake(f, tmp);
    forget(&f);
    EXPECT_EQ(read(at("late")), "first\n");
    EXPECT_EQ(listing(), "late old ");
}

// open_existing takes only a regular file, and never waits for the reader
// of a FIFO; find_new only a name where the kernel found nothing.
TEST_F(FileReplacement, OpenExistingAndFindNewRefuseWhatTheyCannotReplace) {
    ASSERT_EQ(mkfifo(at("pipe").c_str(), 0644), 0);
    write(at("plain"), "x");
    found_file f;
    EXPECT_FALSE(open_existing("/dev/null", &f));
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(f.fd, -1);
    EXPECT_FALSE(open_existing(at("pipe").c_str(), &f));
    EXPECT_EQ(errno, ENXIO);
    EXPECT_FALSE(find_new(at("plain").c_str(), &f));
    EXPECT_EQ(errno, EAGAIN);
    EXPECT_FALSE(find_new(at("nodir/x").c_str(), &f));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(listing(), "pipe plain ");
}

TEST(FileReplacementLost, NamesWhatWasLost) {
    EXPECT_STREQ(lost_text(LOST_OWNER), "owner");
    EXPECT_STREQ(lost_text(LOST_GROUP), "group");
    EXPECT_STREQ(lost_text(LOST_OWNER | LOST_GROUP), "owner and group");
}

}  // namespace
