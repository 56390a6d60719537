// Mapping physical memory into the system arena with user access, and
// undoing it from the caller's record.
#include "VxD/mapgate.h"

namespace {

constexpr uint32_t PHYS_PAGES = 0x100000;  // pages of the 4 GiB physical space

bool map_input_ok(const vmm::DIOCParams* p) {
    return p->lpvInBuffer && p->cbInBuffer >= MAP_PACKET_SIZE;
}

// Gives back a reservation that could not be completed.
void give_back(const vmm::Services* vmm, uint32_t linear) {
    if (!vmm->PageFree(linear, 0)) vmm->Debug_Printf_Service("_PageFree failed\n");
}

}  // namespace

uint32_t Zelkor_Map(const vmm::Services* vmm, vmm::DIOCParams* p) {
    if (!map_input_ok(p) || !vmm) return ERROR_INVALID_PARAMETER;
    void* rec = p->lpvInBuffer;
    uint32_t phys = packet_get(rec, MAP_PHYS);
    uint32_t size = packet_get(rec, MAP_SIZE);
    // The end is one past the last byte, so a range that ends on a page
    // boundary counts the page after it too; the count is made in 64 bits so
    // that a range reaching the top of the physical space cannot wrap.
    uint64_t end = uint64_t(phys) + size;
    uint64_t npages = (end >> 12) - (phys >> 12) + 1;
    uint32_t first_page = phys >> 12;
    if (first_page + npages > PHYS_PAGES) {
        vmm->Debug_Printf_Service("Zelkor_Map phys:%8.8x size:%8.8x past the physical space\n", phys,
                                  size);
        packet_put(rec, MAP_STATUS, ZelkorERR_BADPARM);
        return ERROR_INVALID_PARAMETER;
    }
    uint32_t count = uint32_t(npages);
    packet_put(rec, MAP_NPAGES, count);

    uint32_t linear = vmm->PageReserve(vmm::PR_SYSTEM, count, vmm::PR_FIXED);
    if (linear == 0xFFFFFFFF) {
        vmm->Debug_Printf_Service("_PageReserve failed\n");
        packet_put(rec, MAP_STATUS, ZelkorERR_UNKNOWN);
        return ERROR_INVALID_PARAMETER;
    }
    if (!vmm->PageCommitPhys(linear >> 12, count, first_page,
                             vmm::PC_INCR | vmm::PC_USER | vmm::PC_WRITEABLE)) {
        vmm->Debug_Printf_Service("_PageCommitPhys failed\n");
        give_back(vmm, linear);
        packet_put(rec, MAP_STATUS, ZelkorERR_UNKNOWN);
        return ERROR_INVALID_PARAMETER;
    }
    if (!vmm->LinPageLock(linear >> 12, count, 0)) {
        vmm->Debug_Printf_Service("_LinPageLock failed\n");
        give_back(vmm, linear);  // freeing the reservation decommits its pages
        packet_put(rec, MAP_STATUS, ZelkorERR_UNKNOWN);
        return ERROR_INVALID_PARAMETER;
    }
    packet_put(rec, MAP_LIN, linear | (phys & 0xFFF));
    packet_put(rec, MAP_STATUS, ZelkorERR_SUCCESS);
    return MAPGATE_OK;
}

uint32_t Zelkor_Unmap(const vmm::Services* vmm, vmm::DIOCParams* p) {
    if (!vmm) return ERROR_INVALID_PARAMETER;
    if (!map_input_ok(p)) {
        vmm->Debug_Printf_Service("Zelkor_Unmap p->lpvInBuffer:%8.8x p->cbInBuffer:%8.8x\n",
                                  buffer_address(p->lpvInBuffer), p->cbInBuffer);
        return ERROR_INVALID_PARAMETER;
    }
    void* rec = p->lpvInBuffer;
    uint32_t linear = packet_get(rec, MAP_LIN);
    uint32_t count = packet_get(rec, MAP_NPAGES);
    if (!vmm->LinPageUnLock(linear >> 12, count, 0)) {
        vmm->Debug_Printf_Service("_LinPageUnlock failed\n");
        packet_put(rec, MAP_STATUS, ZelkorERR_UNMAPERR);
        return ERROR_INVALID_PARAMETER;
    }
    if (!vmm->PageFree(linear & 0xFFFFF000, 0)) {
        vmm->Debug_Printf_Service("_PageFree failed\n");
        // The caller keeps the record as a live window; lock its pages again
        // so that a later release finds them as a mapping leaves them.
        vmm->LinPageLock(linear >> 12, count, 0);
        packet_put(rec, MAP_STATUS, ZelkorERR_UNMAPERR);
        return ERROR_INVALID_PARAMETER;
    }
    packet_put(rec, MAP_STATUS, ZelkorERR_SUCCESS);
    return MAPGATE_OK;
}
