// The check every program's break hook must pass, under a pseudo-terminal:
// after a break key the program goes on, the line typed next is not run
// (the break flag is still set when it starts; the command loop clears it
// after that line), and the line after that runs.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/support/pty_session.h"

namespace kt {

// Call through ASSERT_NO_FATAL_FAILURE; the program must be at its prompt.
inline void expect_break_skips_next_line(pty_session& p, const char* key) {
    p.type(key);
    p.settle(100);
    ASSERT_TRUE(p.running());
    p.skip();
    p.type("1234+1\r");
    auto skipped = p.read_until("&");
    ASSERT_TRUE(skipped.has_value()) << p.text();
    EXPECT_EQ(skipped->find("0x00001235"), std::string::npos) << *skipped;
    p.type("1234+1\r");
    EXPECT_TRUE(p.expect("0x00001235\n")) << p.text();
    ASSERT_TRUE(p.expect("&"));
}

}  // namespace kt
