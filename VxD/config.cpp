// PCI configuration access by devnode through the Configuration Manager's
// enumerator function.
#include "VxD/mapgate.h"

uint32_t Zelkor_ConfigAccess(const vmm::Services* vmm, vmm::DIOCParams* p) {
    if (!vmm || !p->lpvInBuffer || p->cbInBuffer < CONFIG_PACKET_SIZE) return ERROR_INVALID_PARAMETER;
    uint8_t* pkt = static_cast<uint8_t*>(p->lpvInBuffer);
    uint32_t width = packet_get(pkt, CONFIG_WIDTH);
    // The width is the size of the buffer the enumerator fills, and that
    // buffer is the packet's 4-byte value field.
    if (width != 1 && width != 2 && width != 4) return ERROR_INVALID_PARAMETER;
    uint32_t r = vmm->CONFIGMG_Call_Enumerator_Function(
        packet_get(pkt, CONFIG_DEVNODE), packet_get(pkt, CONFIG_DIRECTION), packet_get(pkt, CONFIG_REG),
        pkt + CONFIG_VALUE, width, 0);
    return r == vmm::CR_SUCCESS ? MAPGATE_OK : ERROR_INVALID_PARAMETER;
}
