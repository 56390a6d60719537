// The Linux realization's table of the hardware access contract, and the
// functions of lx/ that it names.  Console input is the terminal console's
// (platform/console).  Only the shared front end includes this header
// (hw/common/this_realization.h).
#pragma once

#include "hw/common/realization.h"
#include "platform/console/console.h"

// phys_windows.cpp: windows, their routes and the accesses through them.
far_ptr lx_map_window(uint32_t pAddr, uint32_t count);
uint16_t lx_free_window(far_ptr ptr);
uint32_t lx_window_phys(far_ptr ptr);
bool lx_load(far_ptr p, int width, uint32_t* value);
void lx_store(far_ptr p, int width, uint32_t value);

// hostmem.cpp: program memory with a physical address.
void* lx_alloc_mem(uint32_t size);
uint16_t lx_free_mem(void* ptr);
uint32_t lx_program_phys(const void* ptr);

// ports.cpp: the port cycles, once the process was given the ports.
bool lx_port_in(uint16_t port, int width, uint32_t* value);
void lx_port_out(uint16_t port, int width, uint32_t value);

// pci_sysfs.cpp: configuration space and the registry scan through sysfs.
uint16_t lx_pci_present(pcibios_id* id);
uint16_t lx_pci_ready();
void lx_pci_scan();
uint16_t lx_pci_find(pci_site* site, uint16_t devid, uint16_t venid, uint16_t index);
bool lx_config_read(pci_site site, uint16_t reg, int width, uint32_t* value);
uint16_t lx_config_write(pci_site site, uint16_t reg, int width, uint32_t value);

// breakhook.cpp: the break keys through the terminal console.
void lx_break_install();
void lx_break_remove();

// refusal.cpp: refusals are said once per command, after its output.
void lx_command_begin();
void lx_command_end();

// device_notes.cpp: what is said of a device selected and before its DMA.
void lx_device_selected(pci_site site);
void lx_dma_starting(pci_site site);

// The pager waits for a reply only from a person, never from a script.
inline int lx_keys_from_person() { return console_is_script() ? 0 : 1; }

inline constexpr hw_realization this_realization = {
    .map_window = lx_map_window,
    .free_window = lx_free_window,
    .window_phys = lx_window_phys,
    .program_phys = lx_program_phys,
    .load = lx_load,
    .store = lx_store,
    .alloc_mem = lx_alloc_mem,
    .free_mem = lx_free_mem,
    .port_in = lx_port_in,
    .port_out = lx_port_out,
    .pci_present = lx_pci_present,
    .pci_ready = lx_pci_ready,
    .pci_scan = lx_pci_scan,
    .pci_find = lx_pci_find,
    .config_read = lx_config_read,
    .config_write = lx_config_write,
    .break_install = lx_break_install,
    .break_remove = lx_break_remove,
    // 0 comes in front of the scan code of an extended key, as in the DOS
    // build.
    .key_waiting = console_kbhit,
    .next_key = console_getch,
    .keys_from_person = lx_keys_from_person,
    .command_begin = lx_command_begin,
    .command_end = lx_command_end,
    .device_selected = lx_device_selected,
    .dma_starting = lx_dma_starting,
};
