// The command lines the program reads, for whoever records what each line
// does (the simulated PC's cycle log): the lines the keys make, and the lines
// of command files, which the C run time's fgetc reads.
//
// The text of a line is rebuilt from what is read, with the editing that a
// plain reader can follow: Backspace takes back a character, Escape clears
// the line, Enter (or the end of the input) completes it.  The cursor and
// history keys move or replace text that only the line editor knows; a line
// that used them is reported with a remark that its text may differ.
#include <cstdio>
#include <string>

#include "platform/console/console.h"
#include "platform/console/console_internal.h"

namespace {

console_line_fn line_fn = nullptr;

constexpr size_t LINE_CHARS = 255;  // what the line editor keeps of a line

class LineText {
public:
    void add(int c) {
        if (c == 8) {
            if (!text_.empty()) text_.pop_back();
        } else if (c == 27) {
            text_.clear();
        } else if (text_.size() < LINE_CHARS) {
            text_ += char(c);
        }
    }
    void edited() { edited_ = true; }
    // Reports the line when there is one and starts the next.
    void complete() {
        if (!text_.empty() || edited_) {
            if (edited_) text_ += "  (cursor or history keys used: the line may differ)";
            line_fn(text_.c_str());
        }
        text_.clear();
        edited_ = false;
    }

private:
    std::string text_;
    bool edited_ = false;
};

LineText keyboard_line;

// Command files: CR LF and a lone CR end a line as LF does.  After a lone CR
// the reader looks at the next byte and puts it back, so that byte is read
// twice; the first reading is not text.
LineText file_line;
const std::FILE* file_reading = nullptr;
bool after_cr = false;
bool scan_code_next = false;  // a 0 byte: the next one is an editing key's code

void file_byte(std::FILE* f, int c) {
    if (f != file_reading) {
        file_line = LineText{};
        file_reading = f;
        after_cr = scan_code_next = false;
    }
    if (after_cr) {
        after_cr = false;
        if (c != EOF) return;  // LF of CR LF, or the byte put back
    }
    if (scan_code_next) {
        scan_code_next = false;
        if (c != EOF) {
            file_line.edited();
            return;
        }
    }
    if (c == EOF || c == '\n' || c == '\r') {
        file_line.complete();
        after_cr = c == '\r';
    } else if (c == 0) {
        scan_code_next = true;
    } else {
        file_line.add(c);
    }
}

}  // namespace

void console_on_line(console_line_fn fn) { line_fn = fn; }

void console_line_key(int key, console_key_part part) {
    if (!line_fn) return;
    switch (part) {
    case CONSOLE_KEY_PREFIX: return;
    case CONSOLE_KEY_SCAN_CODE:
        if (key != CONSOLE_SC_CTRL_AT) keyboard_line.edited();
        return;
    case CONSOLE_KEY_PLAIN:
        if (key == 13 || key < 0) keyboard_line.complete();
        else keyboard_line.add(key);
        return;
    }
}

void console_line_waiting() {
    if (line_fn) line_fn(nullptr);
}

// The C run time's fgetc, seen on its way: the monitor reads its command
// files with it.  getc is the run time's own reader and does not come back
// here.
extern "C" int fgetc(std::FILE* f) {
    int c = getc(f);
    if (line_fn) file_byte(f, c);
    return c;
}
