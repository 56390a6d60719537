// Refused accesses: one line that names what was refused, the system's
// reason and, where it can be told, why.  A locked-down kernel refuses
// /dev/mem, ports and configuration writes even to root, so lockdown is
// named before a capability, and a capability before file permissions.
// Inside a command each kind is said once, after the command's output, so
// that a dump of refused memory gives one line instead of one per element
// and the line does not cut through the dump; outside one (the start-up)
// the line comes at once.
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "hw/hw.h"
#include "kavrin/failure.h"
#include "lx/lx.h"
#include "lx/lx_table.h"

namespace {

bool reported[LX_REFUSE_KEYS + 1];
// Commands running (a macro's commands run inside the macro's word), and
// the lines they have to say when the innermost one ends.
int command_depth = 0;
std::string pending;

// A refusal is a failure of the command that met it, whenever its line is
// printed.
void say(const char* line) {
    failure_seen = 1;
    if (command_depth > 0) {
        pending += line;
        return;
    }
    std::fputs(line, stdout);
    std::fflush(stdout);
}

void forget_kinds() {
    for (bool& r : reported) r = false;
}

const char* cap_name(int cap) {
    switch (cap) {
    case CAP_SYS_RAWIO: return "CAP_SYS_RAWIO";
    case CAP_SYS_ADMIN: return "CAP_SYS_ADMIN";
    case CAP_IPC_LOCK: return "CAP_IPC_LOCK";
    default: return "a capability";
    }
}

}  // namespace

bool lx_has_capability(int cap) {
    if (cap < 0 || cap > 63) return false;
    __user_cap_header_struct hdr{};
    hdr.version = _LINUX_CAPABILITY_VERSION_3;
    hdr.pid = 0;
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &hdr, data) != 0) return false;
    return (data[cap / 32].effective >> (cap % 32)) & 1u;
}

// The file lists the levels with the one in force in brackets:
// "none [integrity] confidentiality".
const char* lx_lockdown_level(char* buf, size_t len) {
    if (len == 0) return buf;
    buf[0] = '\0';
    std::string path = std::string(lx_sysfs_path()) + "/kernel/security/lockdown";
    FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr) return buf;
    char line[128] = {0};
    bool got = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    if (!got) return buf;
    const char* open = std::strchr(line, '[');
    const char* close = open ? std::strchr(open, ']') : nullptr;
    if (open == nullptr || close == nullptr) return buf;
    size_t n = size_t(close - open - 1);
    if (n >= len) n = len - 1;
    std::memcpy(buf, open + 1, n);
    buf[n] = '\0';
    return buf;
}

const char* lx_refusal_reason(int err, int cap, const char* otherwise, char* buf, size_t len) {
    if (len == 0) return buf;
    buf[0] = '\0';
    if (err != EPERM && err != EACCES) {
        if (otherwise != nullptr) std::snprintf(buf, len, "%s", otherwise);
        return buf;
    }
    char level[32];
    lx_lockdown_level(level, sizeof level);
    if (level[0] != '\0' && std::strcmp(level, "none") != 0)
        std::snprintf(buf, len, "kernel lockdown (%s)", level);
    else if (cap >= 0 && !lx_has_capability(cap))
        std::snprintf(buf, len, "%s missing", cap_name(cap));
    else if (otherwise != nullptr)
        std::snprintf(buf, len, "%s", otherwise);
    else if (err == EACCES)
        std::snprintf(buf, len, "file permissions");
    return buf;
}

void lx_refuse(lx_refusal_key key, const char* what, int err, int cap, const char* otherwise) {
    if (reported[key]) return;
    reported[key] = true;
    char why[200];
    lx_refusal_reason(err, cap, otherwise, why, sizeof why);
    char line[600];
    if (err == 0)
        std::snprintf(line, sizeof line, "kavrinlx: %s: %s\n", what, why);
    else if (why[0] != '\0')
        std::snprintf(line, sizeof line, "kavrinlx: %s: %s (%s)\n", what, std::strerror(err), why);
    else
        std::snprintf(line, sizeof line, "kavrinlx: %s: %s\n", what, std::strerror(err));
    say(line);
}

void lx_command_begin() { ++command_depth; }

void lx_command_end() {
    if (command_depth > 0) --command_depth;
    if (!pending.empty()) {
        std::fputs(pending.c_str(), stdout);
        std::fflush(stdout);
        pending.clear();
    }
    forget_kinds();
}

#if KAVRIN_TEST_HOOKS
// Tests: back to the start (lx_reset_for_test).
void lx_refusals_reset() {
    forget_kinds();
    command_depth = 0;
    pending.clear();
}
#endif
