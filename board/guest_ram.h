// The guest's RAM as QEMU hands it over (SYNC_SYSMEM): up to eight regions,
// each a descriptor mapped at its file offset, found by guest-physical
// address.  What no region holds reads all ones and drops writes, as open
// bus does.  Each SYNC_SYSMEM names the regions afresh: the old mappings go.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "board/wire.h"

namespace board {

class GuestRam {
public:
    struct Range {
        uint64_t gpa = 0, size = 0;
        unsigned char* host = nullptr;
    };

    GuestRam() = default;
    ~GuestRam() { clear(); }
    GuestRam(const GuestRam&) = delete;
    GuestRam& operator=(const GuestRam&) = delete;

    // Replaces the regions with those of a SYNC_SYSMEM message and takes
    // its descriptors (closed once mapped).  False with *error when one
    // cannot be mapped; the regions are empty then.
    bool sync(Message& m, std::string* error);
    void clear();

    int count() const { return count_; }
    const Range& range(int i) const { return ranges_[i]; }

    // One access of width bytes (1, 2 or 4), little-endian.  An access
    // that no single region holds whole reads all ones, writes nothing.
    uint32_t read(uint64_t gpa, int width) {
        const unsigned char* p = find(gpa, width);
        if (!p) return width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
        uint32_t v = 0;
        std::memcpy(&v, p, size_t(width));
        return v;
    }
    void write(uint64_t gpa, uint32_t value, int width) {
        if (unsigned char* p = find(gpa, width)) std::memcpy(p, &value, size_t(width));
    }

private:
    unsigned char* find(uint64_t gpa, int width) {
        for (int i = 0; i < count_; ++i) {
            const Range& r = ranges_[i];
            if (gpa - r.gpa < r.size && uint64_t(width) <= r.size - (gpa - r.gpa))
                return r.host + (gpa - r.gpa);
        }
        return nullptr;
    }

    Range ranges_[MAX_REGIONS];
    size_t map_len_[MAX_REGIONS] = {};
    void* map_[MAX_REGIONS] = {};
    int count_ = 0;
};

}  // namespace board
