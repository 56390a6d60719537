// Starting the stand-in: what DOS and the extender set up before the program
// runs.  DOS installs its own break handler as real-mode vector 0x23; the
// extender starts with an empty descriptor table.
//
// KAVRIN_DOS16M (a comma-separated list) turns on the refusals that tests of
// the whole program need: nopassup, paging, nodescriptors, nofreemem.
#include <cstdlib>
#include <cstring>

#include "platform/dos16m/internal.h"

namespace d16 {
namespace {


records_t the_records;

bool listed(const char* list, const char* word) {
    size_t n = std::strlen(word);
    for (const char* p = list; *p;) {
        const char* e = std::strchr(p, ',');
        size_t len = e ? size_t(e - p) : std::strlen(p);
        if (len == n && std::strncmp(p, word, n) == 0) return true;
        if (!e) break;
        p = e + 1;
    }
    return false;
}

void read_environment() {
    const char* v = std::getenv("KAVRIN_DOS16M");
    if (!v) return;
    if (listed(v, "nopassup")) the_switches.passup_refused = true;
    if (listed(v, "paging")) the_switches.paging = true;
    if (listed(v, "nodescriptors")) the_switches.descriptors_exhausted = true;
    if (listed(v, "nofreemem")) the_switches.freemem_refuses = true;
}

}  // namespace

sim::Machine* current_machine = nullptr;
sim::Faults* current_faults = nullptr;

switches_t the_switches;
records_t& records() { return the_records; }

namespace {

// Another machine was installed: its memory is gone, and so is every window
// onto it.  The next call that needs the stand-in starts it afresh there
// (the switches it set stay).
void forget_machine() {
    descriptor_table_empty();
    current_machine = nullptr;
    current_faults = nullptr;
}

}  // namespace

void boot_installed() {
    sim::Machine& m = sim::machine();  // built here when none is yet
    if (current_machine != &m) boot_on(m);
}

void boot_on(sim::Machine& m) {
    sim::on_machine_change(forget_machine);
    current_machine = &m;
    current_faults = &m.faults();
    descriptor_table_reset();
    extender_reset();
    dos_reset();
    read_environment();
    ivt_set(0x23, DOS_BREAK_VECTOR);
    connect_break_key();
}

void shutdown() {
    descriptor_table_empty();  // no selector outlives the stand-in
    current_machine = nullptr;
    current_faults = nullptr;
    the_switches = switches_t{};
    the_records = records_t{};
}

}  // namespace d16
