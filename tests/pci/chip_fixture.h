// A default simulated PC with its three bridge boards registered, for tests
// of the chip layer.  Cycles on one board's runtime registers are picked out
// of the machine's trace by register offset.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "hw/hw.h"
#include "pci/pci.h"
#include "platform/sim/sim.h"

enum class Board { TesselR3, TesselSD, Parvel };

// One runtime-register cycle of a board: offset from its I/O base.
struct RtrCycle {
    uint16_t reg;
    bool write;
    uint32_t value;
};

class ChipTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    sim::Machine& machine() { return sim::machine(); }
    pci_site site(Board b) const { return sites_[int(b)]; }
    // Selects the board as the current device (for the selected-device layer).
    void select(Board b);
    uint16_t iobase(Board b) const;
    void trace() {
        machine().clear_trace();
        machine().trace_on(true);
    }
    // The runtime-register cycles of the board in the trace, optionally only
    // those of one offset.
    std::vector<RtrCycle> rtr_cycles(Board b, int only_reg = -1) const;
    uint32_t rtr(Board b, uint16_t reg) const { return inpl(uint16_t(iobase(b) + reg)); }

private:
    pci_site sites_[3] = {};
    uint16_t logdev_[3] = {};
};
