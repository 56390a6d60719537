// Writing a command file without ever losing or replacing what stands at its
// name: a regular file (or the file a symlink leads to) gets its new contents
// through a complete file of its own renamed over it; a device, FIFO or
// socket is written as it is; anything else is refused as an open failure.
#pragma once

#include <signal.h>

#include <cstdio>

struct save_target {
    FILE* fp;    // where the contents go
    char* tmp;   // the new file beside the target, null when writing in place
    char* path;  // the target after its symlinks (what the new file replaces)
    bool fresh;  // nothing stood at path: the new file must not replace anything
    bool pipe_held;                // SIGPIPE is ignored while the save writes in place
    struct sigaction pipe_action;  // what SIGPIPE did before
};

// Opens name for a save; null when it cannot be written (the caller reports
// "file open error"), which leaves everything as it was.
FILE* save_open(const char* name, save_target* t);
// Flushes the contents to disk and puts them in place; false when that
// failed, with the old file as it was.  Frees what save_open took.
bool save_commit(save_target* t);
// Drops the new contents after a write error: the old file stays.
void save_abandon(save_target* t);
