// The local bus behind a bridge chip: decoding a cycle to its one target.
#include "platform/sim/chips/local_bus.h"

namespace sim {

uint32_t BoardMemory::read(uint32_t offset, int width) {
    uint32_t v = 0;
    for (int i = 0; i < width; ++i) {
        // The sum is 64-bit so that an access near offset 0xFFFFFFFF runs past the end instead of
        // wrapping round to byte 0.
        uint64_t a = uint64_t(offset) + i;
        uint32_t b = a < bytes_.size() ? bytes_[a] : 0xFF;
        // Lowest address goes into the lowest byte: bytes 34 12 read with width 2 give 0x1234.
        v |= b << (8 * i);
    }
    return v;
}

void BoardMemory::write(uint32_t offset, uint32_t value, int width) {
    for (int i = 0; i < width; ++i) {
        uint64_t a = uint64_t(offset) + i;
        if (a < bytes_.size()) bytes_[a] = uint8_t(value >> (8 * i));
    }
}

bool LocalBus::map(uint32_t base, uint32_t size, Region* target) {
    // Summed in 64 bits, a window may end exactly at 4 GiB: base 0xFFFFFE00 with size 0x200
    // passes, size 0x201 does not.
    if (size == 0 || uint64_t(base) + size > 0x100000000ull) return false;
    for (const auto& w : windows_)
        if (base < uint64_t(w.base) + w.size && w.base < uint64_t(base) + size) return false;
    windows_.push_back({base, size, target});
    return true;
}

const LocalBus::Window* LocalBus::find(uint32_t addr) const {
    // An address below base wraps to a large unsigned difference, so one compare checks both ends;
    // map() refuses overlaps, so at most one window matches.
    for (const auto& w : windows_)
        if (addr - w.base < w.size) return &w;
    return nullptr;
}

// A cycle belongs to the target that decodes its first byte.
uint32_t LocalBus::read(uint32_t addr, int width) {
    if (const Window* w = find(addr)) return w->target->read(addr - w->base, width);
    return width_mask(width);
}

void LocalBus::write(uint32_t addr, uint32_t value, int width) {
    if (const Window* w = find(addr)) w->target->write(addr - w->base, value, width);
}

}  // namespace sim
