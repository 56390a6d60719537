// The built-in default machine and the process's machine.
#include <cstdio>
#include <cstdlib>

#include "platform/sim/description.h"
#include "platform/sim/recording.h"

namespace sim {

namespace {

// The machine without the maker's boards; the board models add their lines
// (register_default_lines) at bus 0 devices 0xb to 0xd.
const char* const BASE_MACHINE = R"(# The built-in default machine.
ram 32M
# Host bridge of another vendor.
device 0:0.0 plain vendor=0x7e11 device=0x0100 class=0x060000
# A multi-function device of another vendor: an ISA bridge with an IDE function.
device 0:7.0 plain vendor=0x6b4d device=0x0701 class=0x060100
device 0:7.1 plain vendor=0x6b4d device=0x0702 class=0x010180 bar4=io:16 int_pin=1
# A PCI-to-PCI bridge to bus 1 and a network controller behind it.
device 0:1e.0 pcibridge vendor=0x7e11 device=0x0b01 secondary=1
device 1:0.0 plain vendor=0x6b4d device=0x0900 class=0x020000 bar0=mem:4K bar1=io:32 int_pin=1
)";

// Never destroyed: exit handlers of the stand-ins (registered with atexit,
// possibly before the machine was first built) still reach the machine while
// the program ends.
std::unique_ptr<Machine>& process_machine() {
    static std::unique_ptr<Machine>* m = new std::unique_ptr<Machine>;
    return *m;
}


[[noreturn]] void stop(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::exit(1);
}

std::unique_ptr<Machine> build_default(const Faults* preset) {
    std::string error;
    Description d;
    std::string name = "(default machine)";
    if (!parse_description(default_machine_text(), name, "", &d, &error)) stop(error);
    auto m = build_from(d, name, preset, &error);
    if (!m) stop(error);
    return m;
}

}  // namespace

// What process_machine() holds, as a plain pointer that needs no guard of a
// function-local static: the one load that machine()'s fast path makes.
Machine* installed_machine = nullptr;

namespace {

void (*change_listeners[4])() = {};

void machine_changed() {
    for (auto forget : change_listeners)
        if (forget) forget();
}

}  // namespace

void on_machine_change(void (*forget)()) {
    for (auto& f : change_listeners) {
        if (f == forget) return;
        if (!f) {
            f = forget;
            return;
        }
    }
    stop("sim: more than four stand-ins follow the installed machine");
}

std::string default_machine_text() {
    std::string text = BASE_MACHINE;
    for (const std::string& lines : default_board_lines()) {
        text += lines;
        if (!text.empty() && text.back() != '\n') text += '\n';
    }
    return text;
}

std::unique_ptr<Machine> build_default_machine() { return build_default(nullptr); }

std::unique_ptr<Machine> build_default_machine(const Faults& faults) { return build_default(&faults); }

namespace {

// Built once, on first use: kept out of line so that the fast path of
// machine(), which every window and bus access of the stand-ins takes, does
// not pay for this one's strings and its large stack frame.
Machine* load_process_machine(std::unique_ptr<Machine>& m) {
    const char* file = std::getenv("KAVRIN_MACHINE");
    if (!file || !*file) {
        m = build_default_machine();
        return m.get();
    }
    constexpr uint64_t MAX_TEXT = 16u << 20;
    std::string text, what;
    if (!read_file(file, MAX_TEXT + 1, &text, &what))
        stop(std::string(file) + ":0: cannot read the machine file (" + what + ")");
    if (text.size() > MAX_TEXT) stop(std::string(file) + ":0: the machine file is larger than 16M");
    std::string error;
    m = build_machine(text, file, &error);
    if (!m) stop(error);
    return m.get();
}

[[gnu::noinline, gnu::cold]] Machine& build_process_machine() {
    std::unique_ptr<Machine>& m = process_machine();
    installed_machine = load_process_machine(m);
    machine_changed();
    record_from_environment(*installed_machine);
    return *installed_machine;
}

}  // namespace

Machine& machine() {
    if (installed_machine) [[likely]] return *installed_machine;
    return build_process_machine();
}

void set_machine(std::unique_ptr<Machine> m) {
    process_machine() = std::move(m);
    installed_machine = process_machine().get();
    machine_changed();
}

bool alloc_should_fail(int kind) { return machine().faults().alloc_should_fail(kind); }

}  // namespace sim
