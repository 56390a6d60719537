#include "tests/pci/chip_fixture.h"

#include "expr/var.h"
#include "kavrin/zelkor_ids.h"

void ChipTest::SetUp() {
    sim::set_machine(sim::build_default_machine());
    init_vars();
    ASSERT_TRUE(pciBiosPresent(nullptr));
    ASSERT_GT(pciRegisterDevs(), 0);
    bool found[3] = {};
    for (uint16_t d = 0; d < pciDevCount(); ++d) {
        pci_site s = pciGetSite(d);
        uint32_t ids = pciReadConfigDword(s, 0);
        int b = -1;
        if (ids == DEVICE_ID_PARVEL) {
            b = int(Board::Parvel);
        } else if (ids == ((uint32_t(DEVICE_ID_TESSEL_CFG) << 16) | VENDOR_ID)) {
            uint16_t io = pciReadConfigWord(s, 0x14) & 0xFFFC;
            b = inpl(uint16_t(io + 0x70)) == DEVICE_ID_TESSELSD ? int(Board::TesselSD) : int(Board::TesselR3);
        }
        if (b >= 0 && !found[b]) {
            found[b] = true;
            sites_[b] = s;
            logdev_[b] = d;
        }
    }
    ASSERT_TRUE(found[0] && found[1] && found[2]) << "the default machine carries all three boards";
}

void ChipTest::TearDown() {
    machine().trace_on(false);
    sim::set_machine(nullptr);
}

void ChipTest::select(Board b) { ASSERT_TRUE(SelDev(logdev_[int(b)])); }

uint16_t ChipTest::iobase(Board b) const { return pciReadConfigWord(site(b), 0x14) & 0xFFFC; }

std::vector<RtrCycle> ChipTest::rtr_cycles(Board b, int only_reg) const {
    std::vector<RtrCycle> out;
    uint16_t base = pciReadConfigWord(site(b), 0x14) & 0xFFFC;
    for (const sim::Cycle& c : sim::machine().trace()) {
        if (c.space != sim::Space::Io || c.addr < base || c.addr >= base + 0x100u) continue;
        uint16_t reg = uint16_t(c.addr - base);
        if (only_reg >= 0 && reg != only_reg) continue;
        out.push_back({reg, c.write, c.value});
    }
    return out;
}
