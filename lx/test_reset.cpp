// The tests' reset of the whole realization, kept apart so that no access
// route has to call the others' resets.
#include "lx/lx.h"
#include "lx/vfio.h"

void lx_reset_for_test() {
    lx_physmem_reset();
    lx_vfio_reset();
    lx_vfio_dma_reset();
    lx_devmem_reset();
    lx_resources_reset();
    lx_hostmem_reset();
    lx_pci_reset();
    lx_ports_reset();
    lx_refusals_reset();
    lx_settings_reset();
}
