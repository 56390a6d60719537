// The driver client.  The driver keeps nothing between requests: everything
// it needs to undo a mapping comes back to it in the map record, so the
// three records here are the only account of the live windows.
#include "win/vxd_client.h"

#include <cstdio>

#include "kavrin/failure.h"
#include "platform/win95/win95.h"

namespace {

HANDLE driver = INVALID_HANDLE_VALUE;
map_record maplist[VXD_MAP_RECORDS] = {};

// KEPT: "kernal" and the other texts as the driver's earlier clients printed
// them; scripts may match them.
const char* const error_names[] = {
    "No error (ZelkorERR_SUCCESS)",
    "Call kernal mode programmer! (ZelkorERR_UNKNOWN)",
    "Illegal parameter (ZelkorERR_BADPARM)",
    "No room to store lin/phys pointer data (ZelkorERR_MAPLISTFULL)",
    "Linear address not in list (ZelkorERR_MAPNOTFOUND)",
    "Error freeing physical memory (ZelkorERR_UNMAPERR)",
    "Error reading page table (ZelkorERR_PAGETABLE)",
};

// A request with the record as its only buffer.  The status was preset to
// 1, so a request the driver never looked at (no driver) reads as unknown.
bool record_request(uint32_t code, map_record* rec) {
    rec->status = ZelkorERR_UNKNOWN;
    DWORD returned = 0;
    return DeviceIoControl(driver, code, rec, sizeof *rec, nullptr, 0, &returned, nullptr) != FALSE;
}

}  // namespace

uint16_t vxdOpen() {
    if (driver != INVALID_HANDLE_VALUE) return 1;
    driver = CreateFileA(MAPGATE_DEVICE_PATH, 0, 0, nullptr, 0, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    return driver != INVALID_HANDLE_VALUE ? 1 : 0;
}

const char* vxdErrorName(uint32_t code) {
    if (code < sizeof error_names / sizeof error_names[0]) return error_names[code];
    return "(Unknown error)";
}

uint32_t vxdMapPhysToProtPtr(uint32_t phys, uint32_t count) {
    if (count == 0) return 0;
    uint32_t code = ZelkorERR_MAPLISTFULL;
    for (map_record& rec : maplist) {
        if (rec.inuse) continue;
        rec.phys = phys;
        rec.size = count;
        if (record_request(MAPGATE_REQ_MAP, &rec)) {
            rec.inuse = 1;
            return rec.lin;
        }
        code = rec.status;
        break;
    }
    failmsg("vxdMapPhysToProtPtr(): error: %4.4x mapping phys: %8.8x\n", unsigned(code),
                unsigned(phys));
    return 0;
}

uint16_t vxdFreeDesc(uint32_t lin) {
    uint32_t code = ZelkorERR_MAPNOTFOUND;
    for (map_record& rec : maplist) {
        if (!rec.inuse || rec.lin != lin) continue;
        if (record_request(MAPGATE_REQ_UNMAP, &rec)) {
            rec.inuse = 0;
            return 1;
        }
        code = rec.status;
        break;
    }
    failmsg("vxdFreeDesc(): error: %4.4x: %s unmapping lin: %8.8x\n", unsigned(code),
                vxdErrorName(code), unsigned(lin));
    return 0;
}

uint32_t vxdGetPhysicalAddress(uint32_t lin) {
    map_record pkt{};
    pkt.lin = lin;
    record_request(MAPGATE_REQ_LINTOPHYS, &pkt);
    if (pkt.status != ZelkorERR_SUCCESS) {
        failmsg("vxdGetPhysicalAddress(): error: %4.4x: %s translating lin: %8.8x\n",
                    unsigned(pkt.status), vxdErrorName(pkt.status), unsigned(lin));
        return 0xFFFFFFFF;
    }
    return pkt.phys;
}

bool vxdConfigRequest(config_packet* pkt) {
    DWORD returned = 0;
    return DeviceIoControl(driver, MAPGATE_REQ_CONFIG, pkt, sizeof *pkt, pkt, sizeof *pkt, &returned,
                           nullptr) != FALSE;
}

#if KAVRIN_TEST_HOOKS
// Tests: what the client holds, and back to the start.
const map_record* vxd_map_records() { return maplist; }

void vxd_reset_for_test() {
    driver = INVALID_HANDLE_VALUE;
    for (map_record& rec : maplist) rec = map_record{};
}
#endif
