// The break hook: the break key reaches CntrlCHandler only through the
// pass-up of interrupt 0x23, and the clean-up restores the vector once.
#include <gtest/gtest.h>

#include "hw/hw.h"
#include "tests/hw/fake_pc.h"

namespace {

RMVECTOR vector23() {
    RMVECTOR v = 0;
    D16GETRMVECTOR(0x23, &v);
    return v;
}

class BreakHook : public ::testing::Test {
protected:
    void SetUp() override {
        hwtest::install_fake_pc();
        dos16m_test::set_default_break_records(true);
        cntrlCFlag = 0;
        dos_vector = vector23();
    }
    void TearDown() override {
        CleanupMonInts();  // leaves nothing for the exit handler to do
        cntrlCFlag = 0;
    }
    RMVECTOR dos_vector = 0;
};

TEST_F(BreakHook, BreakSetsTheFlagThroughThePassUp) {
    ASSERT_NE(dos_vector, 0u);
    testing::internal::CaptureStdout();
    InitMonInts();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_NE(vector23(), dos_vector);
    dos16m_test::press_break();
    EXPECT_EQ(cntrlCFlag, 1);
    EXPECT_FALSE(dos16m_test::default_break_ran());
}

TEST_F(BreakHook, WithoutTheHookDosEndsTheProgram) {
    dos16m_test::press_break();
    EXPECT_TRUE(dos16m_test::default_break_ran());
    EXPECT_EQ(cntrlCFlag, 0);
}

TEST_F(BreakHook, RefusedPassUpIsReportedAndLeavesDosInCharge) {
    dos16m_test::set_passup_refused(true);
    testing::internal::CaptureStdout();
    InitMonInts();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "pmiSetPassup(0x23) failed...\n");
    dos16m_test::press_break();
    EXPECT_EQ(cntrlCFlag, 0);
    EXPECT_TRUE(dos16m_test::default_break_ran());
}

TEST_F(BreakHook, CleanupRestoresTheVectorOnce) {
    InitMonInts();
    CleanupMonInts();
    EXPECT_EQ(vector23(), dos_vector);
    dos16m_test::press_break();
    EXPECT_EQ(cntrlCFlag, 0);
    EXPECT_TRUE(dos16m_test::default_break_ran());

    // Someone else's vector after the first clean-up stays in place.
    D16SETRMVECTOR(0x23, 0x12345678, nullptr);
    CleanupMonInts();
    EXPECT_EQ(vector23(), 0x12345678u);
}

}  // namespace
