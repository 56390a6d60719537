// The descriptor block, the control messages and the requests that do no
// memory work: open and close notices, unknown codes and the version.
#include <cstring>

#include "tests/VxD/driver_fixture.h"

namespace vxdtest {
namespace {

TEST_F(Driver, DescriptorBlockHoldsTheDriversValues) {
    EXPECT_EQ(ddb_->DDB_Next, 0u);
    EXPECT_EQ(ddb_->DDB_SDK_Version, 0x0400);
    EXPECT_EQ(ddb_->DDB_Req_Device_Number, 0);
    EXPECT_EQ(ddb_->DDB_Dev_Major_Version, 1);
    EXPECT_EQ(ddb_->DDB_Dev_Minor_Version, 0);
    EXPECT_EQ(ddb_->DDB_Flags, 0);
    EXPECT_EQ(std::string(ddb_->DDB_Name, 8), "MAPGATE ");
    EXPECT_EQ(ddb_->DDB_Init_Order, 0x80000000u);
    EXPECT_NE(ddb_->DDB_Control_Proc, nullptr);
    EXPECT_EQ(ddb_->DDB_V86_API_Proc | ddb_->DDB_PM_API_Proc | ddb_->DDB_V86_API_CSIP |
                  ddb_->DDB_PM_API_CSIP | ddb_->DDB_Reference_Data | ddb_->DDB_Service_Table_Ptr |
                  ddb_->DDB_Service_Table_Size | ddb_->DDB_Win32_Service_Table,
              0u);
    EXPECT_EQ(ddb_->DDB_Size, 0x50u);
    EXPECT_EQ(std::memcmp(&ddb_->DDB_Prev, "Prev", 4), 0);
    EXPECT_EQ(std::memcmp(&ddb_->DDB_Reserved1, "Rsv1", 4), 0);
    EXPECT_EQ(std::memcmp(&ddb_->DDB_Reserved3, "Rsv3", 4), 0);
}

TEST_F(Driver, LoadAndUnloadPrintTheirLinesAndSucceed) {
    EXPECT_EQ(log_text(), "mapgate OnSysDynamicDeviceInit() VXD Loaded!\n");
    EXPECT_TRUE(vmm::control_succeeded(
        vmm::call_control_proc(ddb_, vmm::SYS_DYNAMIC_DEVICE_EXIT, nullptr)));
    const std::string both =
        "mapgate OnSysDynamicDeviceInit() VXD Loaded!\n"
        "mapgate OnSysDynamicDeviceExit() VXD Unloaded!\n";
    EXPECT_EQ(log_text(), both);
    // A message the driver does not handle succeeds and prints nothing.
    EXPECT_TRUE(vmm::control_succeeded(vmm::call_control_proc(ddb_, 0x05, nullptr)));
    EXPECT_EQ(log_text(), both);
}

// Notices and unknown codes: the answer, and no byte of either buffer touched.
TEST_F(Driver, NoticesAndUnknownCodesAnswerWithoutTouchingTheBuffers) {
    struct {
        uint32_t code;
        uint32_t answer;
    } cases[] = {
        {0, 0},            // the open notice
        {0xFFFFFFFF, 1},   // the close notice
        {0x8005, 0},       {0x8006, 0}, {0x9000, 0}, {0xFFFFFFFE, 0}, {1, 0}, {0x7FFF, 0},
    };
    for (const auto& c : cases) {
        uint8_t in[32], out[32];
        std::memset(in, 0xA5, sizeof in);
        std::memset(out, 0x5A, sizeof out);
        uint32_t returned = 0x1234;
        EXPECT_EQ(request(c.code, in, sizeof in, out, sizeof out, &returned), c.answer)
            << std::hex << c.code;
        for (uint8_t b : in) EXPECT_EQ(b, 0xA5);
        for (uint8_t b : out) EXPECT_EQ(b, 0x5A);
        EXPECT_EQ(returned, 0x1234u);
    }
    EXPECT_EQ(vmm::usage(), vmm::Usage{});
}

TEST_F(Driver, VersionNeedsTwoBytesAndReportsThemWhenAsked) {
    uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    uint32_t returned = 0;
    // No buffer, or one byte: refused, nothing written.
    EXPECT_EQ(request(MAPGATE_REQ_VERSION, nullptr, 0, nullptr, 2, &returned), INVALID_PARAMETER);
    EXPECT_EQ(request(MAPGATE_REQ_VERSION, nullptr, 0, out, 1, &returned), INVALID_PARAMETER);
    EXPECT_EQ(out[0], 0xEE);
    EXPECT_EQ(returned, 0u);
    // Two bytes: the 16-bit version 1, and the count when a pointer is there.
    EXPECT_EQ(request(MAPGATE_REQ_VERSION, nullptr, 0, out, 2, &returned), 0u);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[2], 0xEE);
    EXPECT_EQ(returned, 2u);
    out[0] = 0xEE;
    EXPECT_EQ(request(MAPGATE_REQ_VERSION, nullptr, 0, out + 1, 3, nullptr), 0u);  // unaligned
    EXPECT_EQ(out[1], 1);
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(out[3], 0xEE);
}

TEST_F(Driver, DeviceIoControlWithoutParameterBlockIsRefused) {
    EXPECT_EQ(vmm::call_control_proc(ddb_, vmm::W32_DEVICEIOCONTROL, nullptr), INVALID_PARAMETER);
}

}  // namespace
}  // namespace vxdtest
