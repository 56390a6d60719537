// Running texts through the evaluator and the interpreter with the output
// captured, on freshly created stores.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

// What one getexpr call did.
struct Eval {
    bool ok;
    uint32_t value;
    std::string rest;    // the text from cmd_ptr on, after the call
    std::string output;  // everything printed
};

Eval eval(const std::string& text);
// What one command handler did with its argument text.
struct Command {
    std::string output;
    std::string rest;
};
Command run_command(void (*handler)(), const std::string& args);
// Interprets text as a command line (no length limit) and returns the output.
std::string run(const std::string& text);

class ExprTest : public ::testing::Test {
protected:
    // Fresh stores and the start-up base for every test.
    void SetUp() override;
    void TearDown() override;
};
