// The client of the memory-access driver: the driver handle, the three map
// records that describe the live windows, and the requests that map,
// release and translate.  Declared here for the rest of win/ and its tests.
#pragma once

#include <cstdint>

#include "kavrin/mapgate_protocol.h"

constexpr int VXD_MAP_RECORDS = 3;

// A window onto [phys, phys + count): its linear address, or 0 after the
// message (no message for a count of 0).
uint32_t vxdMapPhysToProtPtr(uint32_t phys, uint32_t count);
// Releases the window that starts at lin: 1, or 0 after the message.
uint16_t vxdFreeDesc(uint32_t lin);
// Physical address of the byte at lin, or 0xFFFFFFFF after the message.
uint32_t vxdGetPhysicalAddress(uint32_t lin);
// The text of a status code.
const char* vxdErrorName(uint32_t code);
// One configuration request with the packet as input and output: true when
// the driver answered success.
bool vxdConfigRequest(config_packet* pkt);

// For tests: the map records, and forgetting the handle and the records
// (the driver stays loaded until the process ends).  Built only into
// kavrin_hw_win_for_tests.
const map_record* vxd_map_records();
void vxd_reset_for_test();
