// The yardstick of the start-up rows: a program that does nothing but what
// the bench's terminal session waits for, the prompt, then ends at the first
// line typed.  Only the system's calls: no stream, no locale, no static
// constructor of its own, so its start is what any process's start costs.
#include <unistd.h>

int main() {
    static const char prompt[] = "\n&";
    if (write(1, prompt, sizeof prompt - 1) < 0) return 1;
    char c;
    while (read(0, &c, 1) == 1)
        if (c == '\r' || c == '\n') break;
    return 0;
}
