// The client of the memory-access driver: the driver handle, the three map
// records that describe the live windows, and the requests that map,
// release and translate.  Declared here for the rest of win/ and its tests.
#pragma once

#include <cstdint>

// Request codes of the driver.
constexpr uint32_t VXD_REQ_VERSION = 0x8000;
constexpr uint32_t VXD_REQ_MAP = 0x8001;
constexpr uint32_t VXD_REQ_UNMAP = 0x8002;
constexpr uint32_t VXD_REQ_LINTOPHYS = 0x8003;
constexpr uint32_t VXD_REQ_CONFIG = 0x8004;

// Status codes kept in a map or translation packet.
constexpr uint32_t ZelkorERR_SUCCESS = 0;
constexpr uint32_t ZelkorERR_UNKNOWN = 1;
constexpr uint32_t ZelkorERR_BADPARM = 2;
constexpr uint32_t ZelkorERR_MAPLISTFULL = 3;
constexpr uint32_t ZelkorERR_MAPNOTFOUND = 4;
constexpr uint32_t ZelkorERR_UNMAPERR = 5;
constexpr uint32_t ZelkorERR_PAGETABLE = 6;

// The packet of the map, unmap and translation requests; a map record is one
// of them kept for a live window.  Six little-endian 32-bit fields.
struct map_record {
    uint32_t lin;     // linear address of the window (driver)
    uint32_t phys;    // physical address asked for
    uint32_t size;    // byte count asked for
    uint32_t npages;  // pages mapped (driver), needed again at release
    uint32_t inuse;   // 1 while the record is a live window (client only)
    uint32_t status;  // status of the last request on the record
};
static_assert(sizeof(map_record) == 24, "the map packet is 24 bytes");

// The configuration packet of request 0x8004: five 32-bit fields.
struct config_packet {
    uint32_t devnode;
    uint32_t reg;
    uint32_t width;      // 1, 2 or 4 bytes
    uint32_t direction;  // 0 read, 1 write
    uint32_t value;
};
static_assert(sizeof(config_packet) == 20, "the configuration packet is 20 bytes");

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
// (the driver stays loaded until the process ends).
const map_record* vxd_map_records();
void vxd_reset_for_test();
