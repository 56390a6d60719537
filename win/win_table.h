// The Windows realization's table of the hardware access contract, and the
// functions of linear_mem.cpp, ports.cpp, pci_config.cpp, registry.cpp and
// breakhook.cpp that it names.  Console input is the C run time's, through
// the Win32 stand-in.  Only the shared front end includes this header
// (hw/common/this_realization.h).
#pragma once

#include "hw/common/realization.h"
#include "platform/win95/win95.h"
#include "win/registry.h"

// Windows: seg 0 and the linear address the driver mapped; the host buffer
// from the heap.
far_ptr linear_map(uint32_t pAddr, uint32_t count);
uint16_t linear_free(far_ptr ptr);
uint32_t linear_window_phys(far_ptr ptr);
uint32_t linear_program_phys(const void* ptr);
bool linear_load(far_ptr p, int width, uint32_t* value);
void linear_store(far_ptr p, int width, uint32_t value);
void* heap_alloc(uint32_t size);
uint16_t heap_free(void* ptr);

// The run time's port functions.
bool runtime_port_in(uint16_t port, int width, uint32_t* value);
void runtime_port_out(uint16_t port, int width, uint32_t value);

// Configuration access through the driver's request, by devnode.
uint16_t driver_pci_present(pcibios_id* id);
uint16_t driver_pci_ready();
uint16_t driver_pci_find(pci_site* site, uint16_t devid, uint16_t venid, uint16_t index);
bool driver_config_read(pci_site site, uint16_t reg, int width, uint32_t* value);
uint16_t driver_config_write(pci_site site, uint16_t reg, int width, uint32_t value);

// The console control handler; nothing to put back at exit.
void ctrl_handler_install();

// Keys come from a person only when standard input is the console.
inline int win_keys_from_person() { return _isatty(0) ? 1 : 0; }

// No notices: the driver errors are printed where they occur, one per
// failed request.
inline constexpr hw_realization this_realization = {
    .map_window = linear_map,
    .free_window = linear_free,
    .window_phys = linear_window_phys,
    .program_phys = linear_program_phys,
    .load = linear_load,
    .store = linear_store,
    .alloc_mem = heap_alloc,
    .free_mem = heap_free,
    .port_in = runtime_port_in,
    .port_out = runtime_port_out,
    .pci_present = driver_pci_present,
    .pci_ready = driver_pci_ready,
    .pci_scan = registry_scan,
    .pci_find = driver_pci_find,
    .config_read = driver_config_read,
    .config_write = driver_config_write,
    // A read starts from 0 and a failed request leaves the value as it was.
    .config_read_failed = 0,
    .break_install = ctrl_handler_install,
    // The Windows console puts 0xE0 in front of the cursor block's scan codes.
    .key_waiting = _kbhit,
    .next_key = _getch,
    .keys_from_person = win_keys_from_person,
};
