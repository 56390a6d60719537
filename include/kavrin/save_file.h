// Writing a file that the user named without ever losing or replacing what
// stands at the name, for the monitor's save and kavrinlx's --save-machine.
// The programs run as root on real machines, so such a write must never turn
// a device node, a FIFO, a directory or a symlink into a plain file, never
// replace a file its owner's permissions keep from us, and never leave a
// half-written file where the old one stood: a regular file (or the file a
// symlink leads to) gets its new contents through a complete file of its own
// renamed over it; a device, FIFO or socket is written as it is; anything
// else is refused as an open failure.  The kernel resolves the name, so what
// it would refuse to follow or open is refused too (replace_file.h).  The
// code is in common/save_file.cpp (library kavrin_files).
// Included by shell/cmds_file.cpp and lx/machine_writer.cpp.
#pragma once

#include <signal.h>

#include <cstdio>

#include "kavrin/replace_file.h"

namespace kavrin_file {

struct save_target {
    FILE* fp;              // where the contents go
    found_file file;       // the regular file replaced, or the place of a new one
    char tmp[16];          // the new file's name in file.dir; empty when writing in place
    bool beside;           // save_open failed making the new file beside the target
    int lost;              // what of the old file's owner and group the new one lacks
    int lost_errno;        // and why
    bool pipe_held;                // SIGPIPE is ignored while the save writes in place
    struct sigaction pipe_action;  // what SIGPIPE did before
};

// Opens name for writing; null when it cannot be written (errno says why,
// and t->beside whether it was the new file beside the target that could
// not be made), which leaves everything as it was.
FILE* save_open(const char* name, save_target* t);
// Flushes the contents to disk and puts them in place; false when that
// failed (errno says why), with the old file as it was.  Frees what
// save_open took.
bool save_commit(save_target* t);
// Drops the new contents after a write error: the old file stays (errno as
// the error left it).
void save_abandon(save_target* t);

}  // namespace kavrin_file
