// The Tessel's DMA engine: two channels that move data between PCI memory
// and the local bus, as one block set up in the channel's registers or as a
// chain of 16-byte descriptors fetched from PCI or local memory.
//
// Register offsets are those of the chip's local register block, less 0x100:
//   channel 0: mode 0x00, PCI address 0x04, local address 0x08, byte count
//   0x0C, descriptor pointer 0x10; channel 1 the same from 0x14;
//   command/status 0x28; arbitration 0x2C and 0x30.
// Command/status has one byte per channel (channel 0 bits 0-7, channel 1
// bits 8-15): bit 0 enable, bit 1 start, bit 2 abort, bit 3 clear status
// (start, abort and clear read zero), bit 4 done and bit 5 error (read only).
// Writing start with enable set runs the whole transfer before the write
// returns; the host sees it finished at its next access.
//
// Mode: bits 0-1 local bus width (0 8 bits, 1 16 bits, 2 and 3 32 bits),
// bit 9 chaining.  Other bits are kept and have no effect.
// Descriptor pointer: bit 0 next descriptor in PCI space, bit 1 end of chain,
// bit 3 direction (1 local to PCI), bits 4-31 next descriptor address.  A
// single block takes its direction from bit 3; in chained mode the register
// points to the first descriptor.  A descriptor is PCI address, local
// address, byte count, descriptor pointer, each 32 bits little-endian.
//
// The byte count holds 23 bits.  A chain longer than MAX_DESCRIPTORS, or
// moving more than MAX_CHAIN_BYTES in all, stops with the error bit set:
// a chain that loops ends there.  While it walks a chain the channel's
// registers show the descriptor being worked on, and keep the last one.
#pragma once

#include <cstdint>

#include "platform/sim/pci_function.h"

namespace sim {

class DmaEngine {
public:
    static constexpr int MAX_DESCRIPTORS = 1024;
    static constexpr uint32_t MAX_CHAIN_BYTES = 64u << 20;
    static constexpr uint32_t COUNT_MASK = 0x7FFFFF;

    static constexpr uint32_t CSR_ENABLE = 0x01, CSR_START = 0x02, CSR_ABORT = 0x04,
                              CSR_CLEAR = 0x08, CSR_DONE = 0x10, CSR_ERROR = 0x20;
    static constexpr uint32_t MODE_CHAINED = 0x200;
    static constexpr uint32_t MODE_RESET = 0x1C3;

    // has_ch0 false: a one-channel engine (channel 1 only), whose channel 0
    // registers and status byte read zero and ignore writes.
    explicit DmaEngine(bool has_ch0 = true);

    // The buses the engine masters: PCI memory and the chip's local bus.
    void connect(MachineBus* pci, Region* local) {
        pci_ = pci;
        local_ = local;
    }

    // offset 0x00-0x33 as above; anything else reads zero.  Always 32-bit
    // registers: narrower cycles read and write their byte lanes.
    uint32_t read(uint32_t offset, int width);
    void write(uint32_t offset, uint32_t value, int width);

    // A whole register at an aligned offset, and a write of the byte lanes
    // that lanes selects.
    uint32_t reg(uint32_t offset) const;
    void write_reg(uint32_t offset, uint32_t value, uint32_t lanes);

private:
    struct Channel {
        uint32_t mode = MODE_RESET, pci = 0, loc = 0, count = 0, descr = 0;
        uint8_t status = 0;  // enable, done, error
        bool running = false;
    };

    bool present(int ch) const { return ch == 1 || has_ch0_; }
    void set_reg(uint32_t offset, uint32_t value);
    void command(int ch, uint8_t bits);
    // Runs channel ch; false on error.
    bool run(Channel& c);
    void move(uint32_t mode, uint32_t pci, uint32_t loc, uint32_t count, bool to_pci);
    uint32_t fetch(bool in_pci, uint32_t addr);

    bool has_ch0_;
    Channel ch_[2];
    uint32_t arb_[2] = {};
    MachineBus* pci_ = nullptr;
    Region* local_ = nullptr;
};

}  // namespace sim
