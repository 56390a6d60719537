// What every shell test needs: the stores created once, a clean shell state
// per test, and the output of one interpreted line.
#pragma once

#include <gtest/gtest.h>

#include <string>

// Runs one text through interp as the command loop would and returns what it
// printed.  The text is copied into a 256-byte line like the loop's own.
std::string run_line(const std::string& text);

// Captures what fn prints on standard output.
template <typename F>
std::string capture(F fn) {
    testing::internal::CaptureStdout();
    fn();
    return testing::internal::GetCapturedStdout();
}

class ShellTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

// A ShellTest that runs in its own empty directory, for save and read.
class ShellFileTest : public ShellTest {
protected:
    void SetUp() override;
    void TearDown() override;
    std::string dir_;
    std::string old_cwd_;
};

// Writes a file in the current directory.
void write_file(const std::string& name, const std::string& text);
// The file's contents, or "<missing>".
std::string read_whole(const std::string& name);
