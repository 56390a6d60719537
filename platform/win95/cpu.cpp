// The processor of the flat 32-bit program: loads and stores through linear
// addresses, one bus cycle each, translated by the VMM's page tables.
#include "platform/vmm/vmm.h"
#include "platform/win95/win95.h"

uint32_t w32cpu_load(uint32_t linear, int width) { return vmm::lin_read(linear, width); }
void w32cpu_store(uint32_t linear, uint32_t value, int width) { vmm::lin_write(linear, value, width); }
