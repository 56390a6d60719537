// What the Linux realization's files share: the settable paths, the report
// of a refused access, the routes of a window, the sysfs names and the BAR
// table, the port table and the test seams.  Nothing outside lx/, its tests
// and its benchmark includes this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "hw/hw.h"

// ---------------------------------------------------------------------------
// Settings.  Each path is read once from its environment variable, with the
// kernel's own file as the default, so that tests point the realization at
// a fake tree and never at the machine they run on.
//   KAVRIN_DEVMEM   physical memory device      (default /dev/mem)
//   KAVRIN_SYSFS    sysfs root                  (default /sys)
//   KAVRIN_PAGEMAP  this process's page map     (default /proc/self/pagemap)
//   KAVRIN_VFIO     VFIO's folder of group files (default /dev/vfio)
//   KAVRIN_VFIO_NOIOMMU  1: VFIO's no-IOMMU groups are used (default: not)
const char* lx_devmem_path();
const char* lx_sysfs_path();
const char* lx_pagemap_path();
const char* lx_vfio_path();
bool lx_vfio_noiommu();

// ---------------------------------------------------------------------------
// Refusals.  One line: what was refused, the system's reason and, where it
// can be told, why (kernel lockdown, a missing capability, file permissions).
// Each key is reported once per command (hwCommandBegin/hwCommandEnd), after
// the command's output; later refusals of the same kind in that command stay
// quiet, because a range command would otherwise print one line per element.
// Outside a command (the start-up) the line is printed at once.  A service
// that remembers a refusal calls lx_refuse again at every refused access,
// so that each command that meets it says so.
enum lx_refusal_key {
    LX_REFUSE_DEVMEM_OPEN,
    LX_REFUSE_DEVMEM_MAP,
    LX_REFUSE_RESOURCE,
    LX_REFUSE_PORTS_LOW,
    LX_REFUSE_PORTS_HIGH,
    LX_REFUSE_PCI_READ,
    LX_REFUSE_PCI_WRITE,
    LX_REFUSE_PAGEMAP,
    LX_REFUSE_HOSTMEM,
    LX_REFUSE_VFIO_ACCESS,
    LX_REFUSE_VFIO_MSIX,
    LX_REFUSE_KEYS
};

// cap: the capability number that the access needs (CAP_SYS_RAWIO,
// CAP_SYS_ADMIN), or -1.  err: the errno of the refusal, or 0 when the
// system did not refuse anything and `otherwise` alone says why.  otherwise: the
// why to give when neither lockdown nor the capability explains it, or null.
void lx_refuse(lx_refusal_key key, const char* what, int err, int cap,
               const char* otherwise = nullptr);
// The "why" part alone: "kernel lockdown (integrity)", "CAP_SYS_RAWIO
// missing", "file permissions", `otherwise`, or "" when nothing more can be
// said.
const char* lx_refusal_reason(int err, int cap, const char* otherwise, char* buf, size_t len);
// True when the process holds the capability in its effective set.
bool lx_has_capability(int cap);
// The kernel's lockdown level from <sysfs>/kernel/security/lockdown ("none",
// "integrity", "confidentiality"), or "" when the file is not there.
const char* lx_lockdown_level(char* buf, size_t len);

// ---------------------------------------------------------------------------
// Routes of a window.  Each window onto physical memory is served by the
// first route of the table in phys_windows.cpp that takes it, most specific
// first: program memory, a function bound to vfio-pci, a memory BAR through
// its sysfs resource file, then /dev/mem for the rest.
struct lx_mapping {
    uint8_t* addr;   // where physical address `first` is in the program
    uint64_t first;
    uint64_t len;
    // A route that cannot map (a VFIO region without mmap) leaves addr null
    // and names a file in which `first` lies at fd_off: one pread or pwrite
    // per access.
    int fd = -1;
    uint64_t fd_off = 0;
};
enum lx_route_answer {
    LX_ROUTE_PASS,     // not this route's range: the next route is asked
    LX_ROUTE_MAPPED,   // *out covers at least the pages of the window
    LX_ROUTE_REFUSED,  // this route's range, refused; said with lx_refuse
};
// A route for [phys, phys + len).
using lx_route_map = lx_route_answer (*)(uint64_t phys, uint64_t len, lx_mapping* out);
lx_route_answer lx_hostmem_route(uint64_t phys, uint64_t len, lx_mapping* out);
// What decides whether a route ahead of the kept mappings can take a
// window, so that nearly every window goes straight to a kept mapping: the
// physical stretch that the blocks of program memory with an address span
// (hostmem.cpp keeps it; lo above hi while there are none), and whether any
// function was taken through VFIO (vfio.cpp sets it).  Defined in
// phys_windows.cpp; set only through the two functions below.
struct lx_window_hints {
    uint64_t hostmem_lo = UINT64_MAX, hostmem_hi = 0;
    bool vfio_in_use = false;
};
extern lx_window_hints lx_hints;
// Changing them: the two mappings used last are forgotten, since one of them
// may now hold windows that a route ahead of them takes.
void lx_hints_hostmem(uint64_t lo, uint64_t hi);
void lx_hints_vfio(bool in_use);
// False when no block of program memory with an address lies in
// [phys, phys + len): the route would pass.
inline bool lx_hostmem_may_hold(uint64_t phys, uint64_t len) {
    return phys + len <= lx_hints.hostmem_hi && phys >= lx_hints.hostmem_lo;
}
// Called when the boards' IOMMU domain comes to be after host memory was
// given out: the live blocks are mapped into it at their addresses, or a
// line says that they cannot be.
void lx_hostmem_enter_domain();
lx_route_answer lx_resource_route(uint64_t phys, uint64_t len, lx_mapping* out);
lx_route_answer lx_devmem_route(uint64_t phys, uint64_t len, lx_mapping* out);

// ---------------------------------------------------------------------------
// sysfs names (sysfs_names.cpp).  "0000:bb:dd.f" of a site (domain 0: a
// site has no domain); <sysfs>/bus/pci/devices and a function's folder in
// it; the last part of what a sysfs link points at ("vfio-pci", "7"), or "".
void lx_site_function(pci_site site, char* buf, size_t len);
std::string lx_devices_dir();
std::string lx_function_dir(const char* function);
std::string lx_link_name(const std::string& link);

// ---------------------------------------------------------------------------
// The memory BARs of every function the kernel lists, from the sysfs
// resource files (read on first use and again after lx_bars_changed, which
// the registry scan and every configuration write call).
struct lx_bar {
    char function[16];  // "dddd:bb:dd.f"
    int index;          // 0 to 5
    uint64_t start;
    uint64_t end;       // last byte, as the kernel writes it
    uint64_t flags;     // the kernel's resource flags
};
const lx_bar* lx_memory_bars(size_t* count);
// The first `count` lines of a function's sysfs resource file (BARs 0 to 5,
// then the expansion ROM and a bridge's windows): the start, last byte and
// flags of each, all 0 where the file has no such line or cannot be read.
struct lx_resource {
    uint64_t start, end, flags;
};
void lx_read_resources(const char* function, lx_resource* out, int count);
// The kernel's resource flags, as the resource file shows them.
constexpr uint64_t IORESOURCE_IO = 0x100, IORESOURCE_MEM = 0x200, IORESOURCE_PREFETCH = 0x2000,
                   IORESOURCE_MEM_64 = 0x100000;
// A BAR the kernel could not place is listed from 0 up to its size less
// one, with one of these: it lies nowhere.
constexpr uint64_t IORESOURCE_DISABLED = 0x10000000, IORESOURCE_UNSET = 0x20000000;
void lx_bars_changed();
// What a window has to do with the BARs, for a refusal's reason: that it
// crosses a BAR's end, or lies in a BAR a driver holds; else "".
const char* lx_bar_note(uint64_t phys, uint64_t len, char* buf, size_t n);

// ---------------------------------------------------------------------------
// --save-machine FILE: writes the description of this PC (machine_writer.cpp)
// and returns the exit status.  Each Zelkor chip's local configuration
// registers go with it, and with eeprom (--save-machine-eeprom) its EEPROM
// words, read through the chip's EEPROM control register.
int lx_save_machine(const char* path, bool eeprom);
// Whether the process may make a port cycle there (the grant is asked for
// as the access itself would; a refusal is said with lx_refuse).
bool lx_port_allowed(uint16_t port, int width);

// ---------------------------------------------------------------------------
// The page map's 64-bit entry for virtual page `vpage` (address / 4096),
// read from fd: bit 63 present, bits 0 to 54 the page frame (shown as 0 to a
// process without CAP_SYS_ADMIN).  False when the entry cannot be read.
bool lx_pagemap_entry(int fd, uint64_t vpage, uint64_t* entry);

// ---------------------------------------------------------------------------
// Port access.  The instructions and the privilege calls go through this
// table, so that tests can count cycles without touching a real port.
struct lx_port_ops {
    int (*ioperm)(unsigned long from, unsigned long num, int on);
    int (*iopl)(int level);
    uint32_t (*in)(uint16_t port, int width);
    void (*out)(uint16_t port, uint32_t value, int width);
};
// Replaces the table (null: the real instructions) and forgets the grants.
void lx_set_port_ops(const lx_port_ops* ops);

// ---------------------------------------------------------------------------
// Tests (test_reset.cpp): forget the settings, the open files, the windows,
// the registry and the refusals already reported.  These resets are built
// only into kavrin_hw_lx_for_tests (KAVRIN_TEST_HOOKS), never into kavrinlx.  The host-memory arena is kept (its blocks
// are freed), so that a test can learn its virtual address first.
void lx_reset_for_test();
// Parts of the reset, one per file.
void lx_settings_reset();
void lx_refusals_reset();
void lx_physmem_reset();
void lx_devmem_reset();
void lx_resources_reset();
void lx_hostmem_reset();
void lx_pci_reset();
void lx_ports_reset();
void lx_vfio_reset();
