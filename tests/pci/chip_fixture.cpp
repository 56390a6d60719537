// The simulated PC with its bridge boards registered, and the trace filter
// for one board's runtime registers.
#include "tests/pci/chip_fixture.h"

#include "expr/var.h"
#include "kavrin/zelkor_ids.h"
#include "platform/dos16m/dos16m_test.h"
#include "shell/mon.h"

namespace {

// One board of each chip, configured by its EEPROM image as a board maker
// would: local space 0 is 1 MiB (range 0xfff00000) remapped to the SRAM at
// local 0x10000000, with a 32-bit local bus.
const char* const BOARDS = R"(ram 32M
device 0:0.0 plain vendor=0x7e11 device=0x0100 class=0x060000
device 0:b.0 tesselr3
local 0:b.0 0x10000000 0x100000
eeprom 0:b.0 0 0x5403 0x5a4c 0x0680 0 0 0x0100 0 0 0 0 0xfff0 0 0x1000 0x0001 0 0 0 0 0 0 0 0 0 3
device 0:c.0 tesselsd
local 0:c.0 0x10000000 0x100000
eeprom 0:c.0 0 0x5403 0x5a4c 0x0680 0 0 0x0100 0 0 0 0 0xfff0 0 0x1000 0x0001 0 0 0 0 0 0 0 0 0 3
device 0:d.0 parvel
local 0:d.0 0x10000000 0x100000
eeprom 0:d.0 0 0x5056 0x5a4c 0x0680 0 0 0 0x0100 0xfff0 0 0 0 0 0 0 0 0 0 0 0 0x1000 0x0001
)";

}  // namespace

void ChipTest::SetUp() {
    std::string error;
    auto m = sim::build_machine(BOARDS, "boards", &error);
    ASSERT_TRUE(m) << error;
    sim::set_machine(std::move(m));
    // The stand-in starts afresh on this machine (a new machine may reuse the
    // old one's address).
    dos16m_test::reset();
    mon_start_state();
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
    ASSERT_TRUE(found[0] && found[1] && found[2]) << "all three boards are registered";
}

void ChipTest::TearDown() {
    machine().trace_on(false);
    dos16m_test::reset();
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
