// The three programs that share the monitor body, each set up to run
// harmlessly in a test: kavrin and kavrinwin over the simulated PC, kavrinlx
// on an empty fake tree inside the test's directory (it never reaches this
// machine's memory, ports or PCI devices).
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/pty_session.h"

namespace kt {

struct program {
    const char* name;
    std::string path;
};
// Test names and failures show the program's name.
inline void PrintTo(const program& p, std::ostream* os) { *os << p.name; }

inline std::vector<program> monitor_programs() {
    std::vector<program> v{{"kavrin", kavrin_path()}};
    if (!kavrinwin_path().empty()) v.push_back({"kavrinwin", kavrinwin_path()});
    if (!kavrinlx_path().empty()) v.push_back({"kavrinlx", kavrinlx_path()});
    return v;
}

// The options for running prog with dir as its working directory.
inline launch_options program_options(const program& prog, const std::string& dir) {
    launch_options opt = monitor_options(prog.path);
    opt.cwd = dir;
    for (const char* s : {"KAVRIN_DEVMEM=/mem", "KAVRIN_SYSFS=/sys", "KAVRIN_PAGEMAP=/pagemap"}) {
        std::string setting = s;
        setting.insert(setting.find('=') + 1, dir + "/no-such-machine");
        opt.env_set.push_back(setting);
    }
    return opt;
}

// A directory of the test's own under /tmp, removed with what is in it.
class scratch_dir {
public:
    explicit scratch_dir(const std::string& what) {
        std::string t = "/tmp/kavrin-e2e-" + what + "-XXXXXX";
        if (mkdtemp(t.data()) != nullptr) path_ = t;
    }
    ~scratch_dir() {
        if (!path_.empty()) std::filesystem::remove_all(path_);
    }
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;
    // Empty when it could not be made.
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace kt
