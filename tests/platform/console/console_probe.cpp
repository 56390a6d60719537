// A program that shows what the console delivers: it opens the console and
// prints every key code in brackets.  Some keys do more, so tests can make it
// leave in each way: q ends normally, s faults on a protected page, t sends
// itself SIGTERM, a aborts, h prints kbhit, w sleeps a second (keys queue
// up meanwhile).  Arguments: "e0" selects the 0xE0 prefix, "nobreak" leaves
// the break events without callbacks.
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/console/console.h"

namespace {

void on_ctrl_c() { (void)!write(1, "<C>", 3); }
void on_ctrl_break() { (void)!write(1, "<B>", 3); }

}  // namespace

int main(int argc, char** argv) {
    bool breaks = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "e0") == 0) console_set_ext_prefix(0xE0);
        if (std::strcmp(argv[i], "nobreak") == 0) breaks = false;
    }
    if (breaks) {
        console_on_break(CONSOLE_CTRL_C, on_ctrl_c);
        console_on_break(CONSOLE_CTRL_BREAK, on_ctrl_break);
    }
    console_open();
    std::printf("ready %s\n", console_is_terminal() ? "tty" : "pipe");
    for (;;) {
        int k = console_getch();
        if (k < 0) {
            std::printf("[end]\n");
            return 0;
        }
        std::printf("[%d]", k);
        std::fflush(stdout);
        switch (k) {
        case 'q':
            std::printf("\n");
            return 0;
        case 's': {
            void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            std::printf("%d\n", *static_cast<volatile int*>(page));
            break;
        }
        case 't':
            kill(getpid(), SIGTERM);
            pause();
            break;
        case 'a':
            std::abort();
        case 'h':
            std::printf("[kbhit %d]", console_kbhit());
            break;
        case 'w':
            sleep(1);
            break;
        }
    }
}
