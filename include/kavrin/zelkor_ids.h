// Identifiers of the Zelkor bridge chips.  Shared by the monitor (which
// recognises the chips) and the simulated PC (which models them).
// Included by pci/, the simulated PC (platform/sim) and lx/.
#pragma once
#include <cstdint>

// The maker's PCI vendor identifier.
constexpr uint16_t VENDOR_ID = 0x5A4C;
// Configuration device identifier of the Tessel family (TesselR3 and TesselSD
// alike: the variants are told apart at runtime register 0x70).
constexpr uint16_t DEVICE_ID_TESSEL_CFG = 0x5403;
// Configuration device identifier of the Parvel target bridge.
constexpr uint16_t DEVICE_ID_PARVEL_CFG = 0x5056;
// Device identifier that a TesselSD reports at runtime register 0x70.
constexpr uint16_t DEVICE_ID_TESSELSD_RTR = 0x5453;

// Configuration dword 0x00 of a Parvel: device << 16 | vendor.
constexpr uint32_t DEVICE_ID_PARVEL = (uint32_t(DEVICE_ID_PARVEL_CFG) << 16) | VENDOR_ID;
// What runtime register 0x70 of a TesselSD reads: device << 16 | vendor.
constexpr uint32_t DEVICE_ID_TESSELSD = (uint32_t(DEVICE_ID_TESSELSD_RTR) << 16) | VENDOR_ID;
