// The Win32 stand-in's driver loading: which names open a driver, the load
// and unload messages the driver logs, and requests after the close.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/vmm/vmm.h"
#include "platform/win95/win95.h"
#include "tests/win/win_fixture.h"

namespace {

class Win95Device : public wintest::WinFixture {
protected:
    void SetUp() override {
        WinFixture::SetUp();
        // One log per test: ctest runs the tests of this file side by side.
        log_ = std::string(::testing::TempDir()) + "win95_device_test." +
               ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".log";
        std::ofstream(log_, std::ios::trunc).close();
        vmm::set_debug_log_path(log_);
    }
    std::string log() const {
        std::ifstream f(log_);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    size_t count(const std::string& what) const {
        std::string l = log();
        size_t n = 0;
        for (size_t at = 0; (at = l.find(what, at)) != std::string::npos; at += what.size()) ++n;
        return n;
    }
    HANDLE open(DWORD flags = FILE_FLAG_DELETE_ON_CLOSE, const char* name = "\\\\.\\MAPGATE.VXD") {
        return CreateFileA(name, 0, 0, nullptr, 0, flags, nullptr);
    }
    std::string log_;
};

const char* const LOADED = "mapgate OnSysDynamicDeviceInit() VXD Loaded!\n";
const char* const UNLOADED = "mapgate OnSysDynamicDeviceExit() VXD Unloaded!\n";

TEST_F(Win95Device, OnlyADriverPathOfAModuleThatExistsOpens) {
    for (const char* name : {"\\\\.\\NOSUCH.VXD", "MAPGATE.VXD", "\\\\.\\MAPGATE", "\\\\.\\..\\MAPGATE.VXD",
                             "\\\\.\\.VXD", ""}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(open(FILE_FLAG_DELETE_ON_CLOSE, name), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    }
    EXPECT_EQ(CreateFileA(nullptr, 0, 0, nullptr, 0, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(count(LOADED), 0u);
}

// Two handles share one load; the driver is unloaded when the last closes,
// and a request on a closed handle fails without reaching it.
TEST_F(Win95Device, LastCloseWithDeleteOnCloseUnloads) {
    HANDLE a = open(), b = open();
    ASSERT_NE(a, INVALID_HANDLE_VALUE);
    ASSERT_NE(b, INVALID_HANDLE_VALUE);
    EXPECT_NE(a, b);
    EXPECT_EQ(count(LOADED), 1u);
    uint16_t version = 0;
    DWORD got = 0;
    EXPECT_TRUE(DeviceIoControl(a, 0x8000, nullptr, 0, &version, 2, &got, nullptr));
    EXPECT_EQ(version, 1);
    EXPECT_EQ(got, 2u);
    EXPECT_FALSE(DeviceIoControl(a, 0x8000, nullptr, 0, &version, 1, &got, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));

    EXPECT_TRUE(CloseHandle(a));
    EXPECT_EQ(count(UNLOADED), 0u);
    EXPECT_TRUE(CloseHandle(b));
    EXPECT_EQ(count(UNLOADED), 1u);
    EXPECT_FALSE(CloseHandle(b));
    EXPECT_FALSE(DeviceIoControl(a, 0x8000, nullptr, 0, &version, 2, &got, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

// Without delete-on-close the driver stays loaded after the close, and the
// next open finds it without loading it again.
TEST_F(Win95Device, WithoutDeleteOnCloseTheDriverStays) {
    HANDLE a = open(0);
    ASSERT_NE(a, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(CloseHandle(a));
    EXPECT_EQ(count(UNLOADED), 0u);
    HANDLE b = open();
    ASSERT_NE(b, INVALID_HANDLE_VALUE);
    EXPECT_EQ(count(LOADED), 1u);
    EXPECT_TRUE(CloseHandle(b));
    EXPECT_EQ(count(UNLOADED), 1u);
}

}  // namespace
