// The protocol between the Windows program and its memory-access driver: the
// device path, the DeviceIoControl request codes, the two packets and the
// status codes a packet carries back.  The client (win/) and the driver
// (VxD/) both include this header and see nothing else of each other.
// Included by win/ and VxD/ only.
#pragma once

#include <cstddef>
#include <cstdint>

// Opening this path makes Windows load the driver.
#define MAPGATE_DEVICE_PATH "\\\\.\\MAPGATE.VXD"

// What the version request answers, as two little-endian bytes.
constexpr uint32_t MAPGATE_VERSION = 1;

// Request codes.
constexpr uint32_t MAPGATE_REQ_VERSION = 0x8000;
constexpr uint32_t MAPGATE_REQ_MAP = 0x8001;
constexpr uint32_t MAPGATE_REQ_UNMAP = 0x8002;
constexpr uint32_t MAPGATE_REQ_LINTOPHYS = 0x8003;
constexpr uint32_t MAPGATE_REQ_CONFIG = 0x8004;

// Status codes kept in a map or translation packet.  The driver sets all but
// MAPLISTFULL and MAPNOTFOUND, which the client reports about its own
// records.
constexpr uint32_t ZelkorERR_SUCCESS = 0;
constexpr uint32_t ZelkorERR_UNKNOWN = 1;
constexpr uint32_t ZelkorERR_BADPARM = 2;
constexpr uint32_t ZelkorERR_MAPLISTFULL = 3;
constexpr uint32_t ZelkorERR_MAPNOTFOUND = 4;
constexpr uint32_t ZelkorERR_UNMAPERR = 5;
constexpr uint32_t ZelkorERR_PAGETABLE = 6;

// The packet of the map, unmap and translation requests: six little-endian
// 32-bit fields.  The client keeps one per live window (its map records);
// the driver reads and writes the fields at their offsets, since the
// caller's buffer need not be aligned.
struct map_record {
    uint32_t lin;     // linear address of the window (driver)
    uint32_t phys;    // physical address asked for
    uint32_t size;    // byte count asked for
    uint32_t npages;  // pages mapped (driver), needed again at release
    uint32_t inuse;   // 1 while the record is a live window (client only)
    uint32_t status;  // status of the last request on the record
};
constexpr uint32_t MAP_PACKET_SIZE = 24;
constexpr uint32_t MAP_LIN = 0;
constexpr uint32_t MAP_PHYS = 4;
constexpr uint32_t MAP_SIZE = 8;
constexpr uint32_t MAP_NPAGES = 12;
constexpr uint32_t MAP_INUSE = 16;
constexpr uint32_t MAP_STATUS = 20;
static_assert(sizeof(map_record) == MAP_PACKET_SIZE);
static_assert(offsetof(map_record, lin) == MAP_LIN && offsetof(map_record, phys) == MAP_PHYS &&
              offsetof(map_record, size) == MAP_SIZE &&
              offsetof(map_record, npages) == MAP_NPAGES &&
              offsetof(map_record, inuse) == MAP_INUSE &&
              offsetof(map_record, status) == MAP_STATUS);

// The packet of the configuration request, input and output: five
// little-endian 32-bit fields.
struct config_packet {
    uint32_t devnode;    // the Configuration Manager's devnode of the function
    uint32_t reg;
    uint32_t width;      // 1, 2 or 4 bytes
    uint32_t direction;  // 0 read, 1 write
    uint32_t value;      // written, or read back
};
constexpr uint32_t CONFIG_PACKET_SIZE = 20;
constexpr uint32_t CONFIG_DEVNODE = 0;
constexpr uint32_t CONFIG_REG = 4;
constexpr uint32_t CONFIG_WIDTH = 8;
constexpr uint32_t CONFIG_DIRECTION = 12;
constexpr uint32_t CONFIG_VALUE = 16;
static_assert(sizeof(config_packet) == CONFIG_PACKET_SIZE);
static_assert(offsetof(config_packet, devnode) == CONFIG_DEVNODE &&
              offsetof(config_packet, reg) == CONFIG_REG &&
              offsetof(config_packet, width) == CONFIG_WIDTH &&
              offsetof(config_packet, direction) == CONFIG_DIRECTION &&
              offsetof(config_packet, value) == CONFIG_VALUE);
