// Translating a linear address into the physical address of its byte, from
// the page-table entry of its page.
#include "VxD/mapgate.h"

uint32_t Zelkor_LinToPhys(const vmm::Services* vmm, vmm::DIOCParams* p) {
    if (!vmm) return ERROR_INVALID_PARAMETER;
    if (!p->lpvInBuffer || p->cbInBuffer < MAP_PACKET_SIZE) {
        vmm->Debug_Printf_Service("Zelkor_LinToPhys p->lpvInBuffer:%8.8x p->cbInBuffer:%8.8x\n",
                                  buffer_address(p->lpvInBuffer), p->cbInBuffer);
        return ERROR_INVALID_PARAMETER;
    }
    void* rec = p->lpvInBuffer;
    uint32_t linear = packet_get(rec, MAP_LIN);
    uint32_t entry = 0;
    if (!vmm->CopyPageTable(linear >> 12, 1, &entry, 0)) {
        vmm->Debug_Printf_Service("_CopyPageTable failed\n");
        packet_put(rec, MAP_STATUS, ZelkorERR_PAGETABLE);
        return ERROR_INVALID_PARAMETER;
    }
    // An entry that is not present holds no page frame: its bits would name
    // some unrelated physical page, which the caller could go on to use for
    // DMA.
    if (!(entry & vmm::PTE_PRESENT)) {
        vmm->Debug_Printf_Service("Zelkor_LinToPhys lin:%8.8x page not present\n", linear);
        packet_put(rec, MAP_STATUS, ZelkorERR_PAGETABLE);
        return ERROR_INVALID_PARAMETER;
    }
    packet_put(rec, MAP_PHYS, (entry & 0xFFFFF000) | (linear & 0xFFF));
    packet_put(rec, MAP_STATUS, ZelkorERR_SUCCESS);
    return MAPGATE_OK;
}
