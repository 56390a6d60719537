// Command files: save writes the variables and macros as command lines, read
// runs any command file through a nested command loop.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "expr/mac.h"
#include "expr/var.h"
#include "kavrin/failure.h"
#include "kavrin/save_file.h"
#include "shell/cmdlin.h"
#include "shell/mon.h"
#include "shell/scan.h"

static const char default_filename[9] = "save.mon";
static int read_depth = 0;

uint16_t in_command_file() { return read_depth > 0; }

// KEPT: the file name runs to the end of the text (save x.mon; d 0 names
// the whole rest), while read's ends at a delimiter; both as before.  What
// stands at the name is never replaced by anything but a complete file
// (save_open).
void save_all() {
    cmd_ptr = skip_white(cmd_ptr);
    const char* name = default_filename;
    if (!isterm(*cmd_ptr)) {
        name = cmd_ptr;
        cmd_ptr = skip_to_white(cmd_ptr);
    }
    kavrin_file::save_target target;
    FILE* fp = kavrin_file::save_open(name, &target);
    if (fp == nullptr) {
        failmsg("file open error on %s: %s%s\n", name, target.beside ? "cannot make a new file beside it: " : "",
                std::strerror(errno));
        return;
    }
    int lost = target.lost, why = target.lost_errno;
    save_vars(fp, name);
    save_macs(fp, name);
    // save_vars and save_macs report the write failures they see; a failure
    // that shows only when the buffer is flushed is reported here.
    if (std::ferror(fp) != 0) kavrin_file::save_abandon(&target);
    else if (!kavrin_file::save_commit(&target)) failmsg("file close error on %s: %s\n", name, std::strerror(errno));
    else if (lost != 0)
        std::printf("%s: the new file could not keep the %s of the old one: %s\n", name,
                    kavrin_file::lost_text(lost), std::strerror(why));
}

// KEPT: the name ends at the first delimiter, so read my-file.mon opens
// "my", as read always did.
// A file that reads itself stops at READ_MAX_DEPTH open files with the open
// failure's message instead of running out of stack or file handles.
void read_file() {
    cmd_ptr = skip_white(cmd_ptr);
    const char* name = default_filename;
    // A given name ends at a delimiter inside the text, which is not ours to
    // cut, so it is copied out to end it with a NUL.
    char* given = nullptr;
    if (!isterm(*cmd_ptr)) {
        char* end = skip_to_delim(cmd_ptr);
        size_t len = static_cast<size_t>(end - cmd_ptr);
        given = static_cast<char*>(std::malloc(len + 1));
        if (given == nullptr) {
            failmsg("file open error on %s\n", "");
            cmd_ptr = end;
            return;
        }
        std::memcpy(given, cmd_ptr, len);
        given[len] = '\0';
        name = given;
        cmd_ptr = end;
    }

    FILE* fp = read_depth < READ_MAX_DEPTH ? std::fopen(name, "r") : nullptr;
    if (fp == nullptr) {
        failmsg("file open error on %s\n", name);
        std::free(given);
        return;
    }
    // A q earlier on this line must still end the loop that ran read.
    uint16_t pending_quit = quit_flag;
    FILE* saved_fp = in_fp;
    line_source saved_source = cl_source;
    char* saved_start = cmd_start_ptr;
    in_fp = fp;
    cl_source = line_source{name, 0, nullptr};
    ++read_depth;
    mon();
    --read_depth;
    in_fp = saved_fp;
    cl_source = saved_source;
    std::fclose(fp);
    std::free(given);
    if (quit_flag == 0) quit_flag = pending_quit;
    // KEPT: the rest of the line is never run after a read.
    // The nested loop has read its lines over the text this command came
    // from, so nothing of it is left to run, even when a break cut the last
    // file line short.
    static char nothing_left[1] = "";
    cmd_start_ptr = saved_start;
    cmd_ptr = nothing_left;
}
