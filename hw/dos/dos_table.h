// The DOS realization's table of the hardware access contract, and the
// functions of PCIBIOS (pcibios.cpp), RATSDPMI (ratsdpmi.cpp), LONGIO
// (longio.cpp) and the break hook (breakhook.cpp) that it names.  Console
// input is the C run time's, through the DOS/16M stand-in.  Only the shared
// front end includes this header (hw/common/this_realization.h).
#pragma once

#include "hw/common/realization.h"
#include "platform/dos16m/dos16m.h"

// RATSDPMI: windows as descriptors, their accesses, program memory from DOS.
far_ptr ratsdpmi_map(uint32_t pAddr, uint32_t count);
uint16_t ratsdpmi_free(far_ptr ptr);
uint32_t ratsdpmi_window_phys(far_ptr ptr);
uint32_t ratsdpmi_program_phys(const void* ptr);
bool ratsdpmi_load(far_ptr p, int width, uint32_t* value);
void ratsdpmi_store(far_ptr p, int width, uint32_t value);
void* ratsdpmi_alloc(uint32_t size);
uint16_t ratsdpmi_free_mem(void* ptr);

// LONGIO: the port cycles of every width, and the 32-bit memory moves that
// 16-bit code cannot make with its own instructions.
bool longio_in(uint16_t port, int width, uint32_t* value);
void longio_out(uint16_t port, int width, uint32_t value);
uint32_t longio_load32(far_ptr p);
void longio_store32(far_ptr p, uint32_t value);

// PCIBIOS: configuration access through interrupt 0x1A (bytes and words
// only; the front end makes a double word of two words) and the bus scan.
uint16_t pcibios_present(pcibios_id* id);
uint16_t pcibios_ready();
void pcibios_scan();
uint16_t pcibios_find(pci_site* site, uint16_t devid, uint16_t venid, uint16_t index);
bool pcibios_read(pci_site site, uint16_t reg, int width, uint32_t* value);
uint16_t pcibios_write(pci_site site, uint16_t reg, int width, uint32_t value);

// The break hook through interrupt 0x23.
void breakhook_install();
void breakhook_remove();

// Keys come from a person only when standard input is the keyboard.
inline int dos_keys_from_person() { return _isatty(0) ? 1 : 0; }

// No notices: the DOS build reports no refusals of its own (a failed access
// reads all ones, as the PCI BIOS gives it), and the PCI BIOS tells nothing
// of a device beyond its configuration space.
inline constexpr hw_realization this_realization = {
    .map_window = ratsdpmi_map,
    .free_window = ratsdpmi_free,
    .window_phys = ratsdpmi_window_phys,
    .program_phys = ratsdpmi_program_phys,
    .load = ratsdpmi_load,
    .store = ratsdpmi_store,
    .alloc_mem = ratsdpmi_alloc,
    .free_mem = ratsdpmi_free_mem,
    .port_in = longio_in,
    .port_out = longio_out,
    .pci_present = pcibios_present,
    .pci_ready = pcibios_ready,
    .pci_scan = pcibios_scan,
    .pci_find = pcibios_find,
    .config_read = pcibios_read,
    .config_write = pcibios_write,
    .config_dword_as_words = true,
    .break_install = breakhook_install,
    .break_remove = breakhook_remove,
    // The DOS keyboard's 0 comes in front of the scan code of an extended key.
    .key_waiting = _kbhit,
    .next_key = _getch,
    .keys_from_person = dos_keys_from_person,
};
