// The Tessel's two DMA channels: single-block and chained transfers.
#include "platform/sim/chips/dma_engine.h"

#include "platform/sim/chips/register_lanes.h"

namespace sim {

DmaEngine::DmaEngine(bool has_ch0) : has_ch0_(has_ch0) {
    if (!has_ch0_) ch_[0] = Channel{0, 0, 0, 0, 0, 0, false};
}

uint32_t DmaEngine::reg(uint32_t offset) const {
    if (offset < 0x28) {
        const int ch = offset < 0x14 ? 0 : 1;
        if (!present(ch)) return 0;
        const Channel& c = ch_[ch];
        switch ((offset - 0x14 * ch) / 4) {
        case 0: return c.mode;
        case 1: return c.pci;
        case 2: return c.loc;
        case 3: return c.count;
        case 4: return c.descr;
        }
        return 0;
    }
    if (offset < 0x2C) return uint32_t(ch_[0].status) | uint32_t(ch_[1].status) << 8;
    if (offset < 0x34) return arb_[(offset - 0x2C) / 4];
    return 0;
}

uint32_t DmaEngine::read(uint32_t offset, int width) {
    return lanes_read(offset, width, [this](uint32_t r) { return reg(r); });
}

void DmaEngine::write(uint32_t offset, uint32_t value, int width) {
    lanes_write(offset, value, width,
                [this](uint32_t r, uint32_t v, uint32_t lanes) { write_reg(r, v, lanes); });
}

void DmaEngine::write_reg(uint32_t offset, uint32_t value, uint32_t lanes) {
    if (offset == 0x28) {
        // Only the status bytes that the cycle carries are commands.
        for (int ch = 0; ch < 2; ++ch)
            if (lanes & (0xFFu << (8 * ch))) command(ch, uint8_t(value >> (8 * ch)));
        return;
    }
    set_reg(offset, (reg(offset) & ~lanes) | (value & lanes));
}

void DmaEngine::set_reg(uint32_t offset, uint32_t value) {
    if (offset < 0x28) {
        const int ch = offset < 0x14 ? 0 : 1;
        if (!present(ch)) return;
        Channel& c = ch_[ch];
        switch ((offset - 0x14 * ch) / 4) {
        case 0: c.mode = value; break;
        case 1: c.pci = value; break;
        case 2: c.loc = value; break;
        case 3: c.count = value & COUNT_MASK; break;
        case 4: c.descr = value; break;
        }
    } else if (offset >= 0x2C && offset < 0x34) {
        arb_[(offset - 0x2C) / 4] = value;
    }
}

void DmaEngine::command(int ch, uint8_t bits) {
    if (!present(ch)) return;
    Channel& c = ch_[ch];
    c.status = uint8_t((c.status & ~CSR_ENABLE) | (bits & CSR_ENABLE));
    if (bits & CSR_CLEAR) c.status &= uint8_t(~(CSR_DONE | CSR_ERROR));
    // A start that the channel's own transfer writes (into the register
    // block on the local bus) finds the channel busy and is ignored.
    if ((bits & CSR_START) && (c.status & CSR_ENABLE) && !c.running) {
        c.status &= uint8_t(~(CSR_DONE | CSR_ERROR));
        c.running = true;
        const bool ok = run(c);  // the whole transfer, before the write returns
        c.running = false;
        c.status |= uint8_t(CSR_DONE | (ok ? 0 : CSR_ERROR));
    }
}

bool DmaEngine::run(Channel& c) {
    if (!pci_ || !local_) return false;
    if (!(c.mode & MODE_CHAINED)) {
        move(c.mode, c.pci, c.loc, c.count, (c.descr & 8) != 0);
        return true;
    }

    uint32_t ptr = c.descr;
    uint64_t moved = 0;
    for (int n = 0; n < MAX_DESCRIPTORS; ++n) {
        const bool in_pci = (ptr & 1) != 0;
        const uint32_t at = ptr & ~0xFu;
        c.pci = fetch(in_pci, at);
        c.loc = fetch(in_pci, at + 4);
        c.count = fetch(in_pci, at + 8) & COUNT_MASK;
        c.descr = fetch(in_pci, at + 12);
        moved += c.count;
        if (moved > MAX_CHAIN_BYTES) return false;
        move(c.mode, c.pci, c.loc, c.count, (c.descr & 8) != 0);
        if (c.descr & 2) return true;
        ptr = c.descr;
    }
    return false;  // no end of chain within the bound: a loop or a runaway list
}

uint32_t DmaEngine::fetch(bool in_pci, uint32_t addr) {
    return in_pci ? pci_->mem_read(addr, 4) : local_->read(addr, 4);
}

void DmaEngine::move(uint32_t mode, uint32_t pci, uint32_t loc, uint32_t count, bool to_pci) {
    const int bus_width = (mode & 3) == 0 ? 1 : (mode & 3) == 1 ? 2 : 4;
    while (count) {
        // The widest cycle that the local bus carries, both addresses are
        // aligned to, and the count still holds.
        int w = bus_width;
        while (w > 1 && (((pci | loc) & uint32_t(w - 1)) != 0 || count < uint32_t(w))) w /= 2;
        if (to_pci)
            pci_->mem_write(pci, local_->read(loc, w), w);
        else
            local_->write(loc, pci_->mem_read(pci, w), w);
        pci += uint32_t(w);
        loc += uint32_t(w);
        count -= uint32_t(w);
    }
}

}  // namespace sim
