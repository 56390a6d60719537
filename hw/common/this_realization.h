// The table of the realization that this library is built for, for the
// front end's files only.  Each realization's library names its table's
// header in KAVRIN_HW_TABLE; the table is checked here for the services
// that have no default.
#pragma once

#include "hw/common/realization.h"

#ifndef KAVRIN_HW_TABLE
#error "KAVRIN_HW_TABLE names the realization's table header (hw/CMakeLists.txt, win/, lx/)"
#endif
#include KAVRIN_HW_TABLE

// True when a field of the table was filled in.
template <typename F>
constexpr bool hw_given(F* f) {
    return f != nullptr;
}

static_assert(hw_given(this_realization.map_window) && hw_given(this_realization.free_window) &&
                  hw_given(this_realization.window_phys) &&
                  hw_given(this_realization.program_phys) && hw_given(this_realization.load) &&
                  hw_given(this_realization.store),
              "a realization provides windows and their accesses");
static_assert(hw_given(this_realization.alloc_mem) && hw_given(this_realization.free_mem),
              "a realization provides program memory with a physical address");
static_assert(hw_given(this_realization.port_in) && hw_given(this_realization.port_out),
              "a realization provides ports");
static_assert(hw_given(this_realization.pci_present) && hw_given(this_realization.pci_ready) &&
                  hw_given(this_realization.pci_scan) && hw_given(this_realization.pci_find) &&
                  hw_given(this_realization.config_read) &&
                  hw_given(this_realization.config_write),
              "a realization provides the PCI services");
static_assert(hw_given(this_realization.break_install), "a realization installs the break handler");
static_assert(hw_given(this_realization.key_waiting) && hw_given(this_realization.next_key) &&
                  hw_given(this_realization.keys_from_person),
              "a realization provides console input");
