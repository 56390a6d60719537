/*
 * Drives the monitor by typing into p and cutting its output at the "&" prompt. start has to
 * succeed first, because it uses up the first prompt; after that a prompt left unread would shift
 * later answers by one. A timeout comes back as marked text, so a comparison in a test fails with
 * the output in view.
 */
#include "tests/support/monitor_session.h"

namespace kt {

namespace {
const std::string_view PAGER = "More (q to stop, other char for more)...";
}

bool monitor_session::start(const launch_options& opt, int timeout_ms) {
    if (!p.start(opt)) return false;
    auto s = p.read_until("&", timeout_ms);
    if (!s) return false;
    startup = *s;
    return true;
}

std::string monitor_session::type_line(std::string_view keys, int timeout_ms) {
    p.type(keys);
    auto out = p.read_until("&", timeout_ms);
    return out ? *out : "<timeout> " + p.rest();
}

std::string monitor_session::command(std::string_view line, int timeout_ms) {
    p.type(std::string(line) + "\r");
    std::string out;
    // Short waits, so that a pager prompt (which is no "&") is seen and answered.
    for (int waited = 0;; waited += 200) {
        if (auto s = p.read_until("&", 200)) {
            out += *s;
            break;
        }
        std::string r = p.rest();
        size_t m = r.find(PAGER);
        if (m != std::string::npos) {
            out += r.substr(0, m);
            p.skip();
            p.type(" ");
        } else if (waited > timeout_ms) {
            return out + "<timeout> " + r;
        }
    }
    // The pager's text is already dropped and only its wipes remain; the search restarts at the
    // front because an erase can join a new triple.
    for (size_t b; (b = out.find("\b \b")) != std::string::npos;) out.erase(b, 3);
    std::string echo = std::string(line) + "\n";
    if (out.compare(0, echo.size(), echo) == 0) out.erase(0, echo.size());
    return out;
}

std::string monitor_session::until_prompt(int timeout_ms) {
    auto s = p.read_until("\n&", timeout_ms);
    return s ? *s : "<timeout> " + p.rest();
}

bool monitor_session::quit() {
    p.type("quit\r");
    return p.wait_exit().has_value();
}

}  // namespace kt
