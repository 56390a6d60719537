// The parts of DOS the program relies on: conventional memory handed out by
// paragraphs (functions 0x48 and 0x49) and the default break handler.
//
// DOS memory is one arena of program memory taken once from the top of the
// machine's RAM, so that a block freed by one command is used again by the
// next instead of eating into RAM for ever.
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

#include "platform/dos16m/internal.h"

namespace d16 {
namespace {

constexpr uint32_t ARENA_BYTES = 0x40000;  // 256 KiB: the host buffer and small buffers
constexpr uint32_t ARENA_PARAS = ARENA_BYTES >> 4;
constexpr int MAX_BLOCKS = 64;

// The arena's blocks in address order, as DOS's memory control blocks are.
struct block_t {
    uint32_t start;  // paragraph index within the arena
    uint32_t paras;
    bool used;
    uint16_t sel;    // the extender's descriptor for the block
};
block_t blocks[MAX_BLOCKS];
int nblocks = 0;
uint32_t arena_phys = 0xFFFFFFFF;
bool arena_tried = false;

bool arena_ready() {
    if (!arena_tried) {
        arena_tried = true;
        arena_phys = machine().reserve_program_memory(ARENA_BYTES);
        if (arena_phys != 0xFFFFFFFF) {
            blocks[0] = block_t{0, ARENA_PARAS, false, 0};
            nblocks = 1;
        }
    }
    return arena_phys != 0xFFFFFFFF;
}

void remove_block(int i) {
    for (int k = i; k + 1 < nblocks; ++k) blocks[k] = blocks[k + 1];
    --nblocks;
}

}  // namespace

void dos_reset() {
    nblocks = 0;
    arena_phys = 0xFFFFFFFF;
    arena_tried = false;
}

uint32_t dos_alloc(uint16_t paras) {
    boot();
    records().last_alloc_paras = paras;
    if (paras == 0 || !arena_ready() || faults().alloc_should_fail(sim::ALLOC_DOS_MEMORY))
        return 0xFFFFFFFF;
    for (int i = 0; i < nblocks; ++i) {
        block_t& b = blocks[i];
        if (b.used || b.paras < paras) continue;
        if (b.paras > paras && nblocks < MAX_BLOCKS) {
            for (int k = nblocks; k > i + 1; --k) blocks[k] = blocks[k - 1];
            ++nblocks;
            blocks[i + 1] = block_t{b.start + paras, b.paras - paras, false, 0};
            b.paras = paras;
        }
        b.used = true;
        b.sel = 0;
        return arena_phys + (b.start << 4);
    }
    return 0xFFFFFFFF;
}

bool dos_free(uint32_t phys) {
    boot();
    if (arena_phys == 0xFFFFFFFF || phys < arena_phys) return false;
    for (int i = 0; i < nblocks; ++i) {
        if (!blocks[i].used || arena_phys + (blocks[i].start << 4) != phys) continue;
        blocks[i].used = false;
        if (i + 1 < nblocks && !blocks[i + 1].used) {
            blocks[i].paras += blocks[i + 1].paras;
            remove_block(i + 1);
        }
        if (i > 0 && !blocks[i - 1].used) {
            blocks[i - 1].paras += blocks[i].paras;
            remove_block(i);
        }
        return true;
    }
    return false;
}

void dos_set_selector(uint32_t base, uint16_t sel) {
    for (int i = 0; i < nblocks; ++i)
        if (blocks[i].used && arena_phys + (blocks[i].start << 4) == base) blocks[i].sel = sel;
}

bool dos_block_of(uint32_t phys, uint32_t* base, uint32_t* size, uint16_t* sel) {
    if (arena_phys == 0xFFFFFFFF || phys < arena_phys || phys - arena_phys >= ARENA_BYTES)
        return false;
    for (int i = 0; i < nblocks; ++i) {
        uint32_t b = arena_phys + (blocks[i].start << 4), n = blocks[i].paras << 4;
        if (blocks[i].used && phys >= b && phys - b < n) {
            *base = b;
            *size = n;
            if (sel) *sel = blocks[i].sel;
            return true;
        }
    }
    return false;
}

void dos_default_break() {
    if (switches().default_break_records) {
        records().default_break_ran = true;
        return;
    }
    static const char echo[] = "^C\n";
    ssize_t n = write(1, echo, sizeof echo - 1);
    (void)n;
    end_program_on_break();
}

}  // namespace d16
