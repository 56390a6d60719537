// Test hooks of the Win32 stand-in, built only into kavrin_win95_for_tests
// (KAVRIN_TEST_HOOKS), which tests link in place of kavrin_win95.
#pragma once

#include "platform/win95/internal.h"

namespace w95 {

// Adds a devnode to "Config Manager\Enum" after those of the machine, until
// registry_reset (which also rebuilds the tree from the machine).
void registry_add_node(const enum_entry& e);
void registry_reset();

// Turns a switch of KAVRIN_WIN95 on or off for the rest of the process:
// noctrlhandler (SetConsoleCtrlHandler fails), noregistry (the Enum key
// cannot be opened), noheap (HeapAlloc fails).
void set_switch(const char* word, bool on);

// Closes the driver handles as the process end would (so that a test can
// open the driver afresh), forgets the heap's blocks and the registry's
// tree, and turns every switch off.  For a test that installs a machine.
void reset_for_test();

}  // namespace w95
