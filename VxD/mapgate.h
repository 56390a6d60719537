// The memory-access driver's answers and packet access, and the procedures
// that serve its requests; the protocol itself is kavrin/mapgate_protocol.h.
// The driver keeps nothing between requests: the services table arrives with
// every control message and is passed down, and a mapping is undone from
// what the caller's record holds.
#pragma once

#include <cstdint>

#include "kavrin/mapgate_protocol.h"
#include "platform/vmm/vxd_abi.h"

// The driver's source name, which starts its load and unload lines.
#define MAPGATE_SOURCE_NAME "mapgate"

// Answers: 0 success, else what DeviceIoControl reports to its caller.
constexpr uint32_t MAPGATE_OK = 0;
constexpr uint32_t MAPGATE_CLOSED = 1;  // the answer to the close notice
constexpr uint32_t ERROR_INVALID_PARAMETER = 87;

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
