// Random keystrokes: whatever is typed, the line stays inside its buffer and
// the screen shows exactly what the buffer holds.
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "shell/cmdlin.h"
#include "shell/scan.h"
#include "tests/shell/scripted_keys.h"

namespace {

// What the editor's output leaves on the screen, from the column where the
// input began.  A backspace in front of that column is a fault.
struct screen_model {
    std::string cols = std::string(300, ' ');
    size_t col = 0;
    bool moved_before_start = false;
    void apply(const std::string& out) {
        for (char c : out) {
            if (c == '\n') return;
            if (c == '\b') {
                if (col == 0) moved_before_start = true;
                else --col;
            } else if (col < cols.size()) {
                cols[col++] = c;
            }
        }
    }
};

std::string random_keys(std::mt19937& rng) {
    static const int codes[] = {71, 72, 75, 77, 79, 80, 82, 83, 59, 3, 115};
    std::uniform_int_distribution<int> len(0, 400), pick(0, 99), letter('a', 'z'),
        code(0, sizeof codes / sizeof codes[0] - 1);
    std::string k;
    for (int n = len(rng); n > 0; --n) {
        int p = pick(rng);
        if (p < 60) {
            k += static_cast<char>(letter(rng));
        } else if (p < 68) {
            k += '\b';
        } else if (p < 71) {
            k += '\x1b';
        } else {
            k += p < 90 ? '\0' : '\xe0';
            k += static_cast<char>(codes[code(rng)]);
        }
    }
    return k + '\r';
}

class RandomKeys : public EditorTest {};

TEST_F(RandomKeys, ScreenMatchesTheLineAndNothingOverruns) {
    std::mt19937 rng(12345);
    std::string previous;
    FILE* file = std::tmpfile();  // the second half reads "from a command file"
    ASSERT_NE(file, nullptr);
    for (int line = 0; line < 4000; ++line) {
        in_fp = line < 2000 ? nullptr : file;
        std::string k = line % 7 == 3 ? previous : random_keys(rng);
        previous = k;
        scripted_io::script = k;
        scripted_io::pos = 0;
        scripted_io::screen.clear();
        getcmd(cmdlin);
        ASSERT_EQ(cmdlin[255], '\0') << "line " << line;
        ASSERT_LE(std::strlen(cmdlin), 255u);
        screen_model s;
        s.apply(scripted_io::screen);
        ASSERT_FALSE(s.moved_before_start) << "line " << line;
        std::string buffer;
        for (int i = 0; i < 256; ++i) buffer += cmdlin[i] ? cmdlin[i] : ' ';
        ASSERT_EQ(s.cols.substr(0, 256), buffer) << "line " << line << " keys "
                                                 << testing::PrintToString(k);
    }
    EXPECT_GT(curr_line, 100);
    in_fp = nullptr;
    std::fclose(file);
}

}  // namespace
