// A fresh default machine, stand-ins started afresh on it, the driver module
// found in the build directory, and standard output captured on request.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/sim/sim.h"
#include "platform/vmm/vmm.h"
#include "platform/win95/win95_test.h"
#include "win/vxd_client.h"

namespace wintest {

class WinFixture : public ::testing::Test {
protected:
    void SetUp() override {
        w95::reset_for_test();
        vxd_reset_for_test();
        sim::set_machine(sim::build_default_machine());
        vmm::reset();
        vmm::set_debug_log_path(std::string(::testing::TempDir()) + "win_test_mapgate.log");
        setenv("KAVRIN_VXD_DIR", MAPGATE_DIR, 1);
    }
    void TearDown() override {
        // An ASSERT that returns early can leave descriptor 1 on the temporary file, and later
        // output would vanish into it.
        if (capturing_) stop_capture();
        w95::reset_for_test();
        vxd_reset_for_test();
        vmm::reset();
    }

    void set_driver_dir_empty() {
        // mkdtemp writes the final name over the X's, so this must be a writable array.
        char dir[] = "/tmp/kavrin-novxd-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        empty_dir_ = dir;
        setenv("KAVRIN_VXD_DIR", dir, 1);
    }

    void start_capture() {
        // Text still buffered here would otherwise land in the capture.
        std::fflush(stdout);
        file_ = std::tmpfile();
        saved_ = dup(1);
        dup2(fileno(file_), 1);
        capturing_ = true;
    }
    std::string stop_capture() {
        std::fflush(stdout);
        dup2(saved_, 1);
        close(saved_);
        capturing_ = false;
        std::string s;
        // The duplicated descriptor shares the file's offset, which now stands after the last byte
        // written.
        std::rewind(file_);
        for (int c; (c = std::fgetc(file_)) != EOF;) s += char(c);
        std::fclose(file_);
        return s;
    }

    ~WinFixture() override {
        // rmdir removes the directory only while it is still empty.
        if (!empty_dir_.empty()) rmdir(empty_dir_.c_str());
    }

private:
    std::FILE* file_ = nullptr;
    int saved_ = -1;
    bool capturing_ = false;
    std::string empty_dir_;
};

}  // namespace wintest
