// What the recording tests share: the programs, and a fixture that runs
// one with a script piped in, in a directory of its own.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/pty_session.h"
#include "tests/support/scratch_dir.h"

namespace kt_rec {

struct Program {
    std::string name, path;
    bool dos;
};

inline std::vector<Program> programs() {
    std::vector<Program> v = {{"kavrin", kt::kavrin_path(), true}};
    std::string win = kt::kavrinwin_path();
    if (!win.empty() && access(win.c_str(), X_OK) == 0) v.push_back({"kavrinwin", win, false});
    return v;
}

inline std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

class Recording : public testing::TestWithParam<Program> {
protected:
    void SetUp() override { ASSERT_FALSE(dir_.empty()); }

    kt::piped_result run(const std::string& script, const std::vector<std::string>& env) {
        kt::launch_options o = kt::monitor_options(GetParam().path);
        o.cwd = dir_;
        for (const auto& e : env) o.env_set.push_back(e);
        return kt::run_piped(o, script, 60000);
    }

    kt::scratch_dir scratch_{"recording"};
    const std::string& dir_ = scratch_.path();
};

}  // namespace kt_rec
