// Running a program as another user from a test that runs as root: a copy
// of the program that any user can reach (the build tree may sit in a
// private home directory), the setpriv prefix that starts it as that user,
// files made as that user in a forked child, and the kernel's protection of
// names in shared sticky directories switched on while a test needs it.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/pty_session.h"
#include "tests/support/scratch_dir.h"

namespace kt {

// Numeric ids that need no entry in the user database: nobody, and a spare
// user and group for a second user sharing a group with the first.
constexpr unsigned NOBODY = 65534, SPARE_USER = 64998, SPARE_GROUP = 64999;

// Copies of programs (and the driver file beside each, which kavrinwin
// loads from its own directory) in a directory every user may search.
class reachable_programs {
public:
    reachable_programs() : dir_("bin") {
        if (!dir_.path().empty()) chmod(dir_.path().c_str(), 0755);
    }
    // The copy's path; empty (with why() saying why) when none could be made.
    std::string copy(const std::string& program) {
        namespace fs = std::filesystem;
        std::error_code ec;
        fs::path from(program), to = fs::path(dir_.path()) / from.filename();
        if (dir_.path().empty()) {
            why_ = "no directory for a copy of the program";
            return "";
        }
        if (!fs::exists(to) && !fs::copy_file(from, to, ec)) {
            why_ = "cannot copy " + program + ": " + ec.message();
            return "";
        }
        fs::path driver = from.parent_path() / "MAPGATE.VXD";
        if (fs::exists(driver) && !fs::exists(to.parent_path() / "MAPGATE.VXD"))
            fs::copy_file(driver, to.parent_path() / "MAPGATE.VXD", ec);
        fs::permissions(to, fs::perms(0755), ec);
        return to.string();
    }
    const std::string& why() const { return why_; }

private:
    scratch_dir dir_;
    std::string why_;
};

// The options with their program run as uid:gid with the supplementary
// groups given (none by default), from a copy the user can reach; false
// with *why when no copy could be made.
inline bool run_as(launch_options* o, reachable_programs* bin, unsigned uid, unsigned gid,
                   const std::vector<unsigned>& groups, std::string* why) {
    std::string copy = bin->copy(o->argv[0]);
    if (copy.empty()) {
        *why = bin->why();
        return false;
    }
    o->argv[0] = copy;
    std::string g = groups.empty() ? "--clear-groups" : "--groups=";
    for (size_t i = 0; i < groups.size(); ++i) g += (i ? "," : "") + std::to_string(groups[i]);
    o->argv.insert(o->argv.begin(), {"/usr/bin/setpriv", "--reuid=" + std::to_string(uid),
                                     "--regid=" + std::to_string(gid), g});
    return true;
}

// Runs fn in a forked child as uid:gid (no other groups); whether it
// returned true there.
inline bool as_user(unsigned uid, unsigned gid, const std::function<bool()>& fn) {
    pid_t pid = fork();
    if (pid == 0) {
        bool ok = setgroups(0, nullptr) == 0 && setresgid(gid, gid, gid) == 0 && setresuid(uid, uid, uid) == 0 &&
                  fn();
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// fs.protected_symlinks, protected_regular and protected_fifos at 1 or more
// while this lives: as found, or set by root for the while and put back.
// Tests that need them hold one lock, so that none puts them back under
// another.  ok() is false, with why(), when they are off and cannot be set.
class protected_names {
public:
    protected_names() {
        // The lock is on a file that is always there, so none is left behind.
        lock_ = open("/proc/sys/fs/protected_symlinks", O_RDONLY | O_CLOEXEC);
        if (lock_ >= 0) flock(lock_, LOCK_EX);
        for (const char* name : NAMES) {
            std::string path = std::string("/proc/sys/fs/") + name;
            std::string value;
            std::ifstream(path) >> value;
            if (value.empty()) {
                why_ = std::string("fs.") + name + " cannot be read";
                return;
            }
            if (value != "0") continue;
            std::ofstream out(path);
            out << "1\n";
            out.flush();
            std::string now;
            std::ifstream(path) >> now;
            if (!out || now != "1") {
                why_ = std::string("fs.") + name + " is 0 and cannot be set to 1 here";
                return;
            }
            restore_.push_back(path);
        }
    }
    ~protected_names() {
        for (const std::string& path : restore_) std::ofstream(path) << "0\n";
        if (lock_ >= 0) close(lock_);
    }
    protected_names(const protected_names&) = delete;
    protected_names& operator=(const protected_names&) = delete;
    bool ok() const { return why_.empty(); }
    const std::string& why() const { return why_; }

private:
    static constexpr const char* NAMES[] = {"protected_symlinks", "protected_regular", "protected_fifos"};
    int lock_ = -1;
    std::string why_;
    std::vector<std::string> restore_;
};

}  // namespace kt
