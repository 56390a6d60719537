// The scripted keyboard and captured screen behind the editor and pager tests,
// and the few pieces of the monitor the editor links against.
#include "tests/shell/scripted_keys.h"

#include <cstdio>
#include <cstring>

#include "hw/hw.h"
#include "shell/cmdlin.h"
#include "shell/mon.h"
#include "shell/options.h"
#include "shell/scan.h"

// What the editor uses of the rest of the monitor.
FILE* in_fp = nullptr;
uint16_t quit_flag = 0;
volatile build_int cntrlCFlag = 0;
int16_t mon_getchar() { return -1; }
int kbhit() { return 0; }
int getch() { return -1; }
int kbdIsTerminal() { return 1; }
uint16_t quiet_flag = 0;
uint16_t script_flag = 0;
// The end of the scripted keys ends a line as a command file's end does.
uint16_t in_command_file() { return 1; }
bool output_lost() { return false; }

std::string scripted_io::script;
size_t scripted_io::pos = 0;
std::string scripted_io::screen;
int scripted_io::getch_calls = 0;

namespace {

int16_t script_getchar() {
    if (scripted_io::pos >= scripted_io::script.size()) return -1;
    return static_cast<unsigned char>(scripted_io::script[scripted_io::pos++]);
}
int script_kbhit() { return 1; }  // a key, or the end of the script, is always ready
int script_getch() {
    ++scripted_io::getch_calls;
    return script_getchar();
}
void screen_putc(char c) { scripted_io::screen += c; }

}  // namespace

std::string keys(const std::string& key_text) {
    static const struct { const char* name; int code; } named[] = {
        {"{L}", 75}, {"{R}", 77}, {"{U}", 72}, {"{D}", 80}, {"{HOME}", 71},
        {"{END}", 79}, {"{INS}", 82}, {"{DEL}", 83},
    };
    std::string out;
    for (size_t i = 0; i < key_text.size();) {
        bool done = false;
        for (auto& n : named) {
            size_t len = std::strlen(n.name);
            if (key_text.compare(i, len, n.name) == 0) {
                out += '\0';
                out += static_cast<char>(n.code);
                i += len;
                done = true;
                break;
            }
        }
        if (done) continue;
        if (key_text.compare(i, 4, "{BS}") == 0) {
            out += '\b';
            i += 4;
        } else if (key_text.compare(i, 5, "{ESC}") == 0) {
            out += '\x1b';
            i += 5;
        } else {
            out += key_text[i++];
        }
    }
    return out;
}

void EditorTest::SetUp() {
    cl_getchar = script_getchar;
    cl_kbhit = script_kbhit;
    cl_getch = script_getch;
    cl_is_terminal = kbdIsTerminal;
    cl_putc = screen_putc;
    cl_malloc = std::malloc;
    in_fp = nullptr;
    quit_flag = 0;
    cntrlCFlag = 0;
    curr_line = 0;
    hbuf_malloc(4000);
    more(0);
    scripted_io::script.clear();
    scripted_io::pos = 0;
    scripted_io::screen.clear();
    scripted_io::getch_calls = 0;
    std::memset(cmdlin, 0x55, sizeof cmdlin);
}

void EditorTest::TearDown() {
    history_file(nullptr);
    in_fp = nullptr;
    cl_malloc = std::malloc;
}

std::string EditorTest::type_line(const std::string& key_text) {
    scripted_io::script = keys(key_text);
    scripted_io::pos = 0;
    scripted_io::screen.clear();
    getcmd(cmdlin);
    EXPECT_EQ(scripted_io::pos, scripted_io::script.size()) << "keys left unread: " << key_text;
    return scripted_io::screen;
}

void EditorTest::enter_lines(std::initializer_list<const char*> lines) {
    for (const char* l : lines) type_line(std::string(l) + "\r");
}
