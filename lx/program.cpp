// build/kavrinlx: the DOS build's behaviour on the Linux PC it runs on.
#include "kavrin/program.h"
#include "lx/lx.h"

namespace {
// Options of this program alone, read with the shared ones before the
// start-up touches /dev/mem, sysfs or a port.
int save_machine(const char* file) { return lx_save_machine(file, false); }
int save_machine_eeprom(const char* file) { return lx_save_machine(file, true); }

const program_option lx_options[] = {
    {"save-machine", 0, "FILE", "write this PC as a machine description to FILE, end",
     save_machine},
    {"save-machine-eeprom", 0, "FILE",
     "the same, with each Zelkor board's EEPROM read through its pins too", save_machine_eeprom},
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
