// The break keys set the flag and the program goes on.
#include <gtest/gtest.h>

#include <csignal>

#include "hw/hw.h"

namespace {

TEST(lx_breakhook, BreakKeysSetTheFlagAndTheProgramGoesOn) {
    InitMonInts();
    for (int sig : {SIGINT, SIGQUIT}) {
        cntrlCFlag = 0;
        raise(sig);
        EXPECT_EQ(cntrlCFlag, 1) << sig;
    }
    cntrlCFlag = 0;
    CntrlCHandler();
    EXPECT_EQ(cntrlCFlag, 1);
    CleanupMonInts();
    cntrlCFlag = 0;
}

}  // namespace
