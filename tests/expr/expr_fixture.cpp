// Fresh stores and captured output for the evaluator and interpreter tests.
#include "expr_fixture.h"

#include <cstdio>
#include <vector>

#include "expr/expr.h"
#include "hw/hw.h"
#include "shell/mon.h"
#include "shell/scan.h"

// Each helper copies its text into a writable, NUL-terminated buffer, points the global command
// pointers at it and captures stdout while the evaluator, one handler or the interpreter runs. The
// stores live on between calls, so a test can define a macro in one run and use it in the next;
// SetUp recreates them.
static std::string stop_capture() {
    std::fflush(stdout);
    return ::testing::internal::GetCapturedStdout();
}

Eval eval(const std::string& text) {
    std::vector<char> buf(text.begin(), text.end());
    buf.push_back('\0');
    cmd_start_ptr = cmd_ptr = buf.data();
    // Marker value that shows whether a failed getexpr left its result untouched.
    uint32_t value = 0xDEADBEEF;
    ::testing::internal::CaptureStdout();
    bool ok = getexpr(&value) != 0;
    std::string out = stop_capture();
    // cmd_ptr points into buf, so the remaining text must be copied before buf is destroyed.
    return Eval{ok, value, cmd_ptr, out};
}

Command run_command(void (*handler)(), const std::string& args) {
    std::vector<char> buf(args.begin(), args.end());
    buf.push_back('\0');
    cmd_start_ptr = cmd_ptr = buf.data();
    ::testing::internal::CaptureStdout();
    handler();
    std::string out = stop_capture();
    return Command{out, cmd_ptr};
}

std::string run(const std::string& text) {
    std::vector<char> buf(text.begin(), text.end());
    buf.push_back('\0');
    cmd_start_ptr = cmd_ptr = buf.data();
    ::testing::internal::CaptureStdout();
    interp(nullptr);
    return stop_capture();
}

void ExprTest::SetUp() {
    ::testing::internal::CaptureStdout();
    mon_start_state();
    std::string out = stop_capture();
    ASSERT_EQ(out, "");
}

void ExprTest::TearDown() {
    ::testing::internal::CaptureStdout();
    mon_start_state();
    stop_capture();
}
