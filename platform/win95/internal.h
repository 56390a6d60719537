// State shared by the pieces of the Win32 stand-in.
#pragma once

#include <cstdint>
#include <string>

namespace w95 {

// One devnode of "Config Manager\Enum": its number and its HardWareKey
// value (absent when has_hardware_key is false).
struct enum_entry {
    uint32_t devnode;
    bool has_hardware_key;
    std::string hardware_key;
};

// True when the switch (a word of KAVRIN_WIN95, or one a test set) is on.
bool fails(const char* word);

// What the system does at process exit, and before the default handling of
// a console event ends the process: every handle still open is closed.
void close_all_handles();
// Whether the program's thread is inside CreateFileA, DeviceIoControl,
// CloseHandle or close_all_handles: for the console's signal handler, which
// runs on that thread.
bool in_entry_point();
// The same as close_all_handles from the console's control thread when the
// process is about to end, while the program's thread is held in the signal
// handler; stopped_in_entry_point is what in_entry_point said there, and
// then the handles are left as they are (the process ends all the same).
void close_all_handles_before_end(bool stopped_in_entry_point);

// Whether the file at path is a whole shared object for this machine (its
// headers and segments inside the file), checked before the module loader
// maps it.
bool complete_shared_object(const std::string& path);

// The heap forgets its blocks (the machine's memory is the VMM's to reset);
// test builds only (KAVRIN_TEST_HOOKS).
void heap_reset();

}  // namespace w95
