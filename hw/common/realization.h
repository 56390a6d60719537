// What a realization supplies to the shared front end: one table of its
// operations for the whole contract, filled in by field name.  The front end
// (the other files of hw/common) defines every function of hw/hw.h over the
// table: it owns the device registry, the widths of each access (the value a
// narrower read keeps, a configuration double word as two words where a
// build makes it so), and what a read that was not made gives.
//
// Each realization defines its table as `this_realization`, an inline
// constexpr object in its own header (hw/dos/dos_table.h, win/win_table.h,
// lx/lx_table.h), which the front end is compiled with (this_realization.h).
// The front end's calls through the table are then direct calls that
// optimised builds inline: one bus cycle costs no more than a call of the
// realization's function by name.
//
// Only realizations include this header; the monitor body sees hw/hw.h alone.
#pragma once

#include <cstdint>

#include "hw/hw.h"

// What a field left out stands for: nothing to do.
inline void hw_nothing() {}
inline void hw_no_site_notice(pci_site) {}

struct hw_realization {
    // --- Windows onto physical memory (pmiMapPhysToProtPtr, pmiFreeDesc).
    far_ptr (*map_window)(uint32_t pAddr, uint32_t count);
    uint16_t (*free_window)(far_ptr ptr);
    // Physical address of a byte of a window, of program memory, or NO_PHYS.
    uint32_t (*window_phys)(far_ptr ptr);
    uint32_t (*program_phys)(const void* ptr);
    // One access of `width` bytes (1, 2 or 4) through a window: exactly one
    // bus cycle.  A load that could not be made answers false, and the
    // front end gives all ones of the width; a store that cannot be made is
    // dropped.
    bool (*load)(far_ptr p, int width, uint32_t* value);
    void (*store)(far_ptr p, int width, uint32_t value);

    // --- Program memory the hardware reaches (pmiAllocMem, pmiFreeMem).
    void* (*alloc_mem)(uint32_t size);
    uint16_t (*free_mem)(void* ptr);

    // --- Ports: one port cycle of `width` bytes (1, 2 or 4).  An input that
    // could not be made answers false and reads as all ones of the width.
    bool (*port_in)(uint16_t port, int width, uint32_t* value);
    void (*port_out)(uint16_t port, int width, uint32_t value);

    // --- PCI services.
    // The presence check (pciBiosPresent).
    uint16_t (*pci_present)(pcibios_id* id);
    // Nonzero when a scan can run now.  While it is 0, pciRegisterDevs
    // answers 0 and leaves the registry as it was.
    uint16_t (*pci_ready)();
    // Offers the devices to the registry in registry order through
    // pci_registry_add, and stops when that answers 0.
    void (*pci_scan)();
    uint16_t (*pci_find)(pci_site* site, uint16_t devid, uint16_t venid, uint16_t index);
    // One configuration access of `width` bytes.  A read that failed
    // answers false and gives config_read_failed, cut to its width; a write
    // answers 1 on success, 0 on failure.
    bool (*config_read)(pci_site site, uint16_t reg, int width, uint32_t* value);
    uint16_t (*config_write)(pci_site site, uint16_t reg, int width, uint32_t value);
    // What a failed configuration read gives: all ones, as a bus gives for
    // a device that does not answer, unless the build says otherwise.
    uint32_t config_read_failed = 0xFFFFFFFF;
    // A configuration double word as two word accesses (read: the word at
    // reg + 2 first; write: the word at reg first, and the one at reg + 2
    // only when that succeeded) instead of one access of 4 bytes.  Only
    // widths 1 and 2 then reach config_read and config_write.
    bool config_dword_as_words = false;

    // --- Break key: installs CntrlCHandler as the build does it, after
    // InitMonInts has registered CleanupMonInts; reports its own failure.
    void (*break_install)();
    // Puts back the break handling in force before the start-up.
    void (*break_remove)() = hw_nothing;

    // --- Console input (kbhit, getch, kbdIsTerminal).
    int (*key_waiting)();
    int (*next_key)();
    int (*keys_from_person)();

    // --- Notices (hwCommandBegin, hwCommandEnd, pciDeviceSelected,
    // pciDmaStarting), for a build with something of its own to say.
    void (*command_begin)() = hw_nothing;
    void (*command_end)() = hw_nothing;
    void (*device_selected)(pci_site site) = hw_no_site_notice;
    void (*dma_starting)(pci_site site) = hw_no_site_notice;
};

// Appends a device to the registry being filled: 1 while there is room for
// another, 0 once it holds PCI_MAX_DEVS.
uint16_t pci_registry_add(pci_site site);
// Empties the registry (tests of a realization start from nothing; built
// only with KAVRIN_TEST_HOOKS, into a realization's library for tests).
void pci_registry_clear();
