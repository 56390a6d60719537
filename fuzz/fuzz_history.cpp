// A history file (KAVRIN_HISTORY) of random bytes loaded into a fresh ring,
// then typed keys that recall and edit its lines.  The first byte of the
// input is the number of key bytes that follow it; the rest is the file.
// After those keys every line the ring holds is recalled, oldest last: a
// recalled line must fit the line buffer and end inside it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz/monitor_harness.h"
#include "shell/cmdlin.h"
#include "shell/mon.h"
#include "shell/scan.h"

namespace {

std::string keys;
size_t next_key = 0;

int16_t key() { return next_key < keys.size() ? static_cast<unsigned char>(keys[next_key++]) : -1; }
int key_ready() { return 1; }
int key_read() { return key(); }
int a_terminal() { return 1; }
void screen(char) {}

// One line from the keys; the buffer's last byte must stay the line's end.
void type_line(const std::string& k) {
    keys = k;
    next_key = 0;
    static char cmdlin[256];
    std::memset(cmdlin, 0x55, sizeof cmdlin);
    getcmd(cmdlin);
    if (std::memchr(cmdlin, '\0', sizeof cmdlin) == nullptr) __builtin_trap();
    quit_flag = 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::init_process();
    if (size == 0) return 0;
    size_t nkeys = data[0] < size - 1 ? data[0] : size - 1;
    const std::string path = fuzz::work_dir() + "/history";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return 0;
    std::fwrite(data + 1 + nkeys, 1, size - 1 - nkeys, f);
    std::fclose(f);

    cl_getchar = key;
    cl_kbhit = key_ready;
    cl_getch = key_read;
    cl_is_terminal = a_terminal;
    cl_putc = screen;
    in_fp = nullptr;
    curr_line = 0;
    hbuf_malloc(4000);
    history_file(path.c_str());
    type_line(std::string(reinterpret_cast<const char*>(data + 1), nkeys) + "\r");
    std::string ups;
    for (int i = 0; i < 400; ++i) ups += std::string("\0H", 2);
    type_line(ups + "\r");
    history_file(nullptr);
    std::remove(path.c_str());
    return 0;
}
