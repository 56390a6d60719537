// The memory-access driver's requests, status codes and packet fields, and
// the procedures that serve them.  The driver keeps nothing between
// requests: the services table arrives with every control message and is
// passed down, and a mapping is undone from what the caller's record holds.
#pragma once

#include <cstdint>

#include "platform/vmm/vxd_abi.h"

// The driver's source name, which starts its load and unload lines.
#define MAPGATE_SOURCE_NAME "mapgate"

constexpr uint32_t MAPGATE_VERSION = 1;

// DeviceIoControl request codes.
constexpr uint32_t MAPGATE_REQ_VERSION = 0x8000;
constexpr uint32_t MAPGATE_REQ_MAP = 0x8001;
constexpr uint32_t MAPGATE_REQ_UNMAP = 0x8002;
constexpr uint32_t MAPGATE_REQ_LINTOPHYS = 0x8003;
constexpr uint32_t MAPGATE_REQ_CONFIG = 0x8004;

// Answers: 0 success, else what DeviceIoControl reports to its caller.
constexpr uint32_t MAPGATE_OK = 0;
constexpr uint32_t MAPGATE_CLOSED = 1;  // the answer to the close notice
constexpr uint32_t ERROR_INVALID_PARAMETER = 87;

// Status codes kept in a map or translation packet.
constexpr uint32_t ZelkorERR_SUCCESS = 0;
constexpr uint32_t ZelkorERR_UNKNOWN = 1;
constexpr uint32_t ZelkorERR_BADPARM = 2;
constexpr uint32_t ZelkorERR_UNMAPERR = 5;
constexpr uint32_t ZelkorERR_PAGETABLE = 6;

// The map, unmap and translation packet: six 32-bit little-endian fields.
constexpr uint32_t MAP_PACKET_SIZE = 24;
constexpr uint32_t MAP_LIN = 0;
constexpr uint32_t MAP_PHYS = 4;
constexpr uint32_t MAP_SIZE = 8;
constexpr uint32_t MAP_NPAGES = 12;
constexpr uint32_t MAP_STATUS = 20;

// The configuration packet: five 32-bit little-endian fields.
constexpr uint32_t CONFIG_PACKET_SIZE = 20;
constexpr uint32_t CONFIG_DEVNODE = 0;
constexpr uint32_t CONFIG_REG = 4;
constexpr uint32_t CONFIG_WIDTH = 8;
constexpr uint32_t CONFIG_DIRECTION = 12;
constexpr uint32_t CONFIG_VALUE = 16;

// A packet field, read and written byte by byte: the caller's buffer need
// not be aligned.
inline uint32_t packet_get(const void* packet, uint32_t offset) {
    const uint8_t* b = static_cast<const uint8_t*>(packet) + offset;
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}
inline void packet_put(void* packet, uint32_t offset, uint32_t value) {
    uint8_t* b = static_cast<uint8_t*>(packet) + offset;
    for (int i = 0; i < 4; ++i) b[i] = uint8_t(value >> (8 * i));
}

// The low 32 bits of a buffer's address, as the debug lines print it.
inline uint32_t buffer_address(const void* p) { return uint32_t(reinterpret_cast<uintptr_t>(p)); }

void OnSysDynamicDeviceInit(const vmm::Services* vmm);
void OnSysDynamicDeviceExit(const vmm::Services* vmm);
uint32_t Zelkor_Version(vmm::DIOCParams* p);
uint32_t Zelkor_Map(const vmm::Services* vmm, vmm::DIOCParams* p);
uint32_t Zelkor_Unmap(const vmm::Services* vmm, vmm::DIOCParams* p);
uint32_t Zelkor_LinToPhys(const vmm::Services* vmm, vmm::DIOCParams* p);
uint32_t Zelkor_ConfigAccess(const vmm::Services* vmm, vmm::DIOCParams* p);
