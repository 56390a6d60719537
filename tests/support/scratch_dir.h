// A directory of the test's own under /tmp, removed with what is in it when
// the test ends, however it ends.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace kt {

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
