// A scripted keyboard and a captured screen for the line editor and pager.
#pragma once

#include <gtest/gtest.h>

#include <string>

// Keys in a readable form: {L} {R} {U} {D} {HOME} {END} {INS} {DEL} become
// 0 and the PC scan code, {BS} is 8, {ESC} 27, \r Enter.  Everything else is
// as written.
std::string keys(const std::string& key_text);

// The command source and the keyboard both read from this script; at its
// end they report -1.  The screen collects what the editor writes.
struct scripted_io {
    static std::string script;
    static size_t pos;
    static std::string screen;
    static int getch_calls;
};

// Fresh ring, no lines, the keyboard as source, the hooks on the script.
class EditorTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Types the keys into one getcmd; returns what the editor wrote.
    std::string type_line(const std::string& key_text);
    // Enters each line as typed text plus Enter.
    void enter_lines(std::initializer_list<const char*> lines);
    char cmdlin[256];
};
