// build/kavrinlx: the DOS build's behaviour on the Linux PC it runs on.
#include <cstdio>

#include "kavrin/program.h"
#include "mem/single_read.h"
#include "pci/select_option.h"
#include "lx/lx.h"

namespace {
// An empty FILE is a usage error, as an empty -m is for the simulated PC.
int save_machine_to(const char* option, const char* file, bool eeprom) {
    if (*file == '\0') {
        std::fprintf(stderr, "kavrinlx: --%s: the description file's name is empty\n", option);
        return 2;
    }
    return lx_save_machine(file, eeprom);
}
int save_machine(const char* file) { return save_machine_to("save-machine", file, false); }
int save_machine_eeprom(const char* file) { return save_machine_to("save-machine-eeprom", file, true); }

// Options of this program alone, read with the shared ones before the
// start-up touches /dev/mem, sysfs or a port.
const program_option lx_options[] = {
    PCI_SLOT_OPTION,
    PCI_ID_OPTION,
    {"save-machine", 0, "FILE", "write this PC as a machine description to FILE, end",
     save_machine, true},
    {"save-machine-eeprom", 0, "FILE",
     "the same, with each Zelkor board's EEPROM read through its pins too", save_machine_eeprom, true},
    SINGLE_READ_OPTION,
    {}};
}

const program_info this_program = {
    "kavrinlx", "the DOS build on this Linux PC, through /dev/mem, sysfs and the I/O ports",
    "  KAVRIN_DEVMEM   the physical memory device (default /dev/mem)\n"
    "  KAVRIN_SYSFS    the sysfs root (default /sys)\n"
    "  KAVRIN_PAGEMAP  this process's page map (default /proc/self/pagemap)\n"
    "  KAVRIN_VFIO     VFIO's folder of group files (default /dev/vfio)\n"
    "  KAVRIN_VFIO_NOIOMMU  1: VFIO's no-IOMMU groups are used (default: not)\n",
    lx_options};
