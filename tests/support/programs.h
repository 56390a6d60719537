// The three programs that share the monitor body, each set up to run
// harmlessly in a test: kavrin and kavrinwin over the simulated PC, kavrinlx
// on an empty fake tree inside the test's directory (it never reaches this
// machine's memory, ports or PCI devices).
#pragma once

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

}  // namespace kt
