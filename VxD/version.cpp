// The version request: the 16-bit version number in the output buffer.
#include "VxD/mapgate.h"

uint32_t Zelkor_Version(vmm::DIOCParams* p) {
    if (!p->lpvOutBuffer || p->cbOutBuffer < 2) return ERROR_INVALID_PARAMETER;
    uint8_t* out = static_cast<uint8_t*>(p->lpvOutBuffer);
    out[0] = uint8_t(MAPGATE_VERSION);
    out[1] = uint8_t(MAPGATE_VERSION >> 8);
    if (p->lpcbBytesReturned) *p->lpcbBytesReturned = 2;
    return MAPGATE_OK;
}
