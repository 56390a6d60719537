// The maker's boards in the default machine and in a machine description.
#include <cstdio>
#include <fstream>

#include <gtest/gtest.h>
#include <unistd.h>

#include "kavrin/zelkor_ids.h"
#include "platform/sim/chips/bridge_chip.h"
#include "platform/sim/pci_function.h"
#include "platform/sim/sim.h"

namespace {

uint32_t cfg(sim::Machine& m, int dev, uint8_t reg) {
    return m.function_at(0, dev, 0)->cfg_read(reg, 4);
}
uint16_t io(sim::Machine& m, int dev) { return uint16_t(cfg(m, dev, 0x14) & ~3u); }

TEST(ChipsDefaultBoards, TheThreeBoardsAreThereAndProgrammed) {
    auto m = sim::build_default_machine();
    ASSERT_TRUE(m);
    const uint32_t tessel = uint32_t(DEVICE_ID_TESSEL_CFG) << 16 | VENDOR_ID;
    EXPECT_EQ(cfg(*m, 0xb, 0x00), tessel);
    EXPECT_EQ(cfg(*m, 0xc, 0x00), tessel);
    EXPECT_EQ(cfg(*m, 0xd, 0x00), DEVICE_ID_PARVEL);
    EXPECT_EQ(m->io_read(uint16_t(io(*m, 0xc) + 0x70), 4), DEVICE_ID_TESSELSD);
    EXPECT_NE(m->io_read(uint16_t(io(*m, 0xb) + 0x70), 4), DEVICE_ID_TESSELSD);
    // The evaluation board's BAR2 shows its SRAM from local 0x10000000 as
    // the EEPROM left it, and its register block is at 0x30000000.
    auto* r3 = static_cast<sim::BridgeChip*>(m->function_at(0, 0xb, 0));
    EXPECT_EQ(m->io_read(uint16_t(io(*m, 0xb) + 0x04), 4), 0x10000001u);
    const uint32_t bar2 = cfg(*m, 0xb, 0x18) & ~0xFu;
    m->mem_write(bar2 + 0x8000, 0x600DF00D, 4);
    EXPECT_EQ(r3->local_bus().read(0x10008000, 4), 0x600DF00Du);
    EXPECT_EQ(r3->local_bus().read(0x30000100, 4), 0x1C3u);
    // Every board's space 0 is enabled and its BAR2 assigned.
    for (int dev : {0xb, 0xc, 0xd}) {
        EXPECT_NE(cfg(*m, dev, 0x18) & ~0xFu, 0u) << dev;
        const uint16_t remap = dev == 0xd ? 0x14 : 0x04;
        EXPECT_EQ(m->io_read(uint16_t(io(*m, dev) + remap), 4) & 1, 1u) << dev;
    }
}

TEST(ChipsDefaultBoards, DescriptionWithAnEepromFilePersistsAcrossMachines) {
    const std::string file =
        testing::TempDir() + "chips_desc_" + std::to_string(::getpid()) + ".eep";
    std::remove(file.c_str());
    const std::string text = "device 0:4.0 parvel busy_reads=3 eeprom_file=" + file +
                             "\n"
                             "local 0:4.0 0 64K\n"
                             "eeprom 0:4.0 0 0x5056 0x5a4c\n";
    std::string err;
    {
        auto m = sim::build_machine(text, "board.txt", &err);
        ASSERT_TRUE(m) << err;
        auto* p = static_cast<sim::BridgeChip*>(m->function_at(0, 4, 0));
        ASSERT_TRUE(p);
        EXPECT_EQ(p->eeprom().file(), file);
        const uint16_t io = uint16_t(p->cfg_read(0x14, 4) & ~3u);
        EXPECT_EQ(m->io_read(io, 4), 0xFFFFFFFFu);
    }
    // The file, once there, wins over the description's words.
    std::ofstream(file) << "5056 5a4c ffff ffff ffff ffff ffff ffff ffff 0000\n";
    auto m = sim::build_machine(text, "board.txt", &err);
    ASSERT_TRUE(m) << err;
    // LAS0RR, EEPROM words 8 and 9: 64 KiB from the file (the description
    // leaves them blank, which would load all ones).
    const uint16_t io = uint16_t(m->function_at(0, 4, 0)->cfg_read(0x14, 4) & ~3u);
    EXPECT_EQ(m->io_read(io, 4), 0xFFFF0000u);
    std::remove(file.c_str());
}

TEST(ChipsDefaultBoards, BadOptionsAreReportedWithTheirLine) {
    struct Case {
        const char* line;
        const char* what;
    } cases[] = {
        {"device 0:4.0 tesselr3 regbase=zz", "bad regbase 'zz'"},
        {"device 0:4.0 parvel regbase=0", "unknown option 'regbase' for parvel"},
        {"device 0:4.0 tesselsd busy_reads=-1", "bad busy_reads '-1'"},
    };
    for (const Case& c : cases) {
        std::string err;
        EXPECT_FALSE(sim::build_machine(std::string("ram 16M\n") + c.line + "\n", "m.txt", &err));
        EXPECT_NE(err.find("m.txt:2:"), std::string::npos) << err;
        EXPECT_NE(err.find(c.what), std::string::npos) << err;
    }
}

}  // namespace
