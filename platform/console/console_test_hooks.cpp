// The console's test hooks (console.h), in a library of their own,
// kavrin_console_test_hooks, that only tests link.
#include "platform/console/console.h"
#include "platform/console/console_internal.h"

void console_use_fd(int fd) {
    console_detail::in_fd = fd;
    console_detail::chosen_fd = true;
    console_reset_for_test();
}

void console_reset_for_test() {
    console_detail::input_ended = false;
    console_detail::pushed_back = CONSOLE_NO_BYTE;
    console_detail::queued = CONSOLE_NO_BYTE;
}
