// The local bus behind a bridge chip: board memory and the chip's own
// register block, each decoded at a local address.  A cycle that nothing
// decodes reads all ones and a write to it is dropped, as on the PCI side.
// Every access is one cycle that reaches one target.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/sim/sim.h"

namespace sim {

// Board memory (SRAM): zero at power-on.  A misaligned access that runs past
// the end reads the bytes that exist and all ones beyond.
class BoardMemory : public Region {
public:
    explicit BoardMemory(uint32_t size) : bytes_(size, 0) {}
    uint32_t read(uint32_t offset, int width) override;
    void write(uint32_t offset, uint32_t value, int width) override;
    uint32_t size() const { return uint32_t(bytes_.size()); }
    uint8_t* data() { return bytes_.data(); }

private:
    std::vector<uint8_t> bytes_;
};

class LocalBus : public Region {
public:
    // Decodes [base, base + size) to target (which must outlive the bus).
    // Returns false when the range wraps or overlaps one already decoded.
    bool map(uint32_t base, uint32_t size, Region* target);

    // offset is the local address.
    uint32_t read(uint32_t addr, int width) override;
    void write(uint32_t addr, uint32_t value, int width) override;
    // True when some target decodes addr.
    bool decodes(uint32_t addr) const { return find(addr) != nullptr; }

private:
    struct Window {
        uint32_t base, size;
        Region* target;
    };
    const Window* find(uint32_t addr) const;
    std::vector<Window> windows_;
};

}  // namespace sim
