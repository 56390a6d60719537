// lspci dumps read as machine descriptions: BAR sizes from the -v text or
// inferred, domains, the maker's chips as their models, and the one-line
// errors of a malformed dump.
#include <cstdio>

#include "sim_fixture.h"

using namespace simtest;

namespace {

// The rows of a function whose bytes are all zero but for those given.
std::string rows(std::initializer_list<std::pair<int, uint32_t>> dwords, int length = 256) {
    // Takes dwords keyed by register offset and prints them as lspci hex rows. A register must lie
    // at least four bytes before the end, and length must be a multiple of 16, since neither loop
    // checks the vector's bounds.
    std::vector<uint8_t> b(size_t(length), 0);
    // Little-endian, as configuration space is: {0, 0x10001111} becomes the bytes 11 11 00 10,
    // vendor first and device after it.
    for (auto [reg, v] : dwords)
        for (int i = 0; i < 4; i++) b[size_t(reg + i)] = uint8_t(v >> (8 * i));
    std::string out;
    char buf[16];
    // One row for each 16 bytes, its offset in front: 256 bytes give 16 rows, 64 bytes give 4. The
    // line numbers expected for malformed dumps count on this.
    for (int r = 0; r < length; r += 16) {
        std::snprintf(buf, sizeof buf, "%02x:", r);
        out += buf;
        for (int i = 0; i < 16; i++) {
            std::snprintf(buf, sizeof buf, " %02x", b[size_t(r + i)]);
            out += buf;
        }
        out += "\n";
    }
    return out;
}

// Sizes a register of function 0 on bus 0 the way PCI software does: write all ones, then see
// which bits stuck. Address bits below the region's size read back as 0, and the type bits keep
// their fixed values.
uint32_t size_mask(sim::Machine& m, int dev, int reg) {
    uint32_t old = cfg_read(m, 0, dev, 0, reg, 4);
    cfg_write(m, 0, dev, 0, reg, 0xFFFFFFFF, 4);
    uint32_t v = cfg_read(m, 0, dev, 0, reg, 4);
    // Puts the old value back, so that a later check still finds the address the dump gave.
    cfg_write(m, 0, dev, 0, reg, old, 4);
    return v;
}

}  // namespace

TEST(LspciDump, SizesFromTheTextOrInferred) {
    // Regions without a number are matched to the registers in order, while a numbered one names
    // its register: Region 2 is at 0x10 + 2 * 4 = 0x18. The text shows I/O ports at c000 where the
    // register holds 0xc001, bit 0 being the I/O flag.
    std::string dump =
        "00:02.0 Ethernet controller: a -v dump lists the regions in register order\n"
        "\tFlags: bus master, fast devsel, latency 0, IRQ 11\n"
        "\tMemory at febf0000 (32-bit, non-prefetchable) [size=16K]\n"
        "\tI/O ports at c000 [size=32]\n"
        "\tExpansion ROM at feb80000 [disabled] [size=256K]\n" +
        rows({{0, 0x10001111}, {4, 0x07}, {0x10, 0xfebf0000}, {0x14, 0xc001}, {0x30, 0xfeb80000}}) +
        "\n00:03.0 VGA compatible controller: -vv names them\n"
        "\tRegion 2: Memory at d0000000 (64-bit, prefetchable) [size=128M]\n" +
        rows({{0, 0x20001111}, {4, 0x07}, {0x18, 0xd000000c}}) +
        "\n00:04.0 SMBus: no text: inferred\n" +
        rows({{0, 0x30001111}, {4, 0x03}, {0x10, 0xfebf8000}, {0x14, 0xc040 | 1}, {0x18, 0x8}}) +
        "\n00:05.0 Neighbour\n" + rows({{0, 0x40001111}, {0x10, 0xfebf9000}}, 64) +
        "\n00:06.0 IDE interface: legacy ports, the register reads 0\n"
        "\tRegion 0: I/O ports at 1f0 [size=8]\n" + rows({{0, 0x50001111}, {4, 0x01}}) +
        "\n00:07.0 Audio device: -v lists a register of 0 that the kernel left unassigned\n"
        "\tMemory at <unassigned> (32-bit, non-prefetchable) [size=4K]\n"
        "\tMemory at fe000000 (32-bit, non-prefetchable) [size=1M]\n"
        "\tI/O ports at <unassigned> [disabled] [size=32]\n" +
        rows({{0, 0x60001111}, {4, 0x02}, {0x14, 0xfe000000}, {0x18, 0x1}}) +
        "\n00:08.0 Audio device: but not one whose size it did not know\n"
        "\tI/O ports at <unassigned> [disabled] [size=32]\n" +
        rows({{0, 0x70001111}, {0x14, 0x1}});
    auto m = build(dump);
    ASSERT_TRUE(m);
    // 16K is 0x4000, so the low 14 bits read back as 0.
    EXPECT_EQ(size_mask(*m, 2, 0x10), 0xFFFFC000u);
    // 32 ports clear the low five bits, and the fixed I/O flag sets bit 0 again: 0xE0 | 1 = 0xE1.
    EXPECT_EQ(size_mask(*m, 2, 0x14), 0xFFFFFFE1u);
    // Bit 0 of a ROM register is its enable bit. It is writable, so it comes back set beside the
    // 256K mask.
    EXPECT_EQ(size_mask(*m, 2, 0x30), 0xFFFC0001u);
    // 128M gives 0xF8000000, and the low 0xC marks the BAR as 64-bit and prefetchable.
    EXPECT_EQ(size_mask(*m, 3, 0x18), 0xF800000Cu);
    // The upper half of that BAR: with a size below 4G, all of its bits are address bits.
    EXPECT_EQ(size_mask(*m, 3, 0x1C), 0xFFFFFFFFu);
    // Aligned to 32K but the next BAR is 4K above; 64 ports by alignment;
    // an unassigned prefetchable BAR is 4K.
    EXPECT_EQ(size_mask(*m, 4, 0x10), 0xFFFFF000u);
    // 0xc040 has 0x40 as its lowest address bit, hence 64 ports: 0xC0 | 1 = 0xC1.
    EXPECT_EQ(size_mask(*m, 4, 0x14), 0xFFFFFFC1u);
    EXPECT_EQ(size_mask(*m, 4, 0x18), 0xFFFFF008u);
    EXPECT_EQ(cfg_read(*m, 0, 4, 0, 0x18, 4), 0x8u);  // left unassigned, as the dump has it
    EXPECT_EQ(cfg_read(*m, 0, 6, 0, 0x10, 4), 0u);
    // The size of 8 comes from the text, but the type comes from the register. That reads 0, so
    // the I/O flag stays clear although the text speaks of ports.
    EXPECT_EQ(size_mask(*m, 6, 0x10), 0xFFFFFFF8u);
    // The first unassigned line belongs to register 0x10 even though it reads 0. Were it skipped,
    // the 4K and 1M sizes would land on the wrong registers.
    EXPECT_EQ(size_mask(*m, 7, 0x10), 0xFFFFF000u);
    EXPECT_EQ(cfg_read(*m, 0, 7, 0, 0x10, 4), 0u);
    EXPECT_EQ(size_mask(*m, 7, 0x14), 0xFFF00000u);
    EXPECT_EQ(size_mask(*m, 7, 0x18), 0xFFFFFFE1u);
    // The only region line is for ports, which fits 0x14 with its I/O flag set. Nothing describes
    // 0x10, so no BAR exists there and no bit can be written.
    EXPECT_EQ(size_mask(*m, 8, 0x10), 0u);
    EXPECT_EQ(size_mask(*m, 8, 0x14), 0xFFFFFFE1u);
    EXPECT_EQ(m->ram_size(), 32u << 20);              // the default RAM
}

TEST(LspciDump, DomainsLineEndsRamAndRootBuses) {
    // Mixes CRLF and LF line ends, and puts a statement of the description language ahead of the
    // first function.
    std::string dump = "ram 8M   # the RAM a line of the file gives\r\n"
                       "0000:00:00.0 Host bridge: Device\r\n" + rows({{0, 0x01001111}, {8, 0x06000000}}) +
                       "\r\n0001:00:00.0 Host bridge: another domain, left out\n" + rows({{0, 0x02001111}}) +
                       "\n0001:00:01.0 Host bridge: and its next function\n" + rows({{0, 0x04001111}}) +
                       "\n0000:40:00.0 Host bridge: a second root bus\n" + rows({{0, 0x03001111}});
    auto m = build(dump);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->ram_size(), 8u << 20);
    // Domains 0000 and 0001 both have a 00:00.0. The identifiers read here show that the one of
    // domain 0000 was kept.
    EXPECT_EQ(cfg_read(*m, 0, 0, 0, 0, 4), 0x01001111u);
    // No bridge in the dump leads to bus 0x40, so it can be reached only as a root bus of its own.
    EXPECT_EQ(cfg_read(*m, 0x40, 0, 0, 0, 4), 0x03001111u);
    EXPECT_EQ(m->last_bus(), 0x40);
}

// A config line after a dump without -xxxx rows reaches past the dump's
// 256 bytes into the extended space.
TEST(LspciDump, ConfigLinesAddBytesBeyondTheDumpsRows) {
    // The rows end at 0xff, so both config lines write only to offsets that the dump did not
    // supply.
    auto m = build("00:02.0 x\n" + rows({{0, 0x01001111}}) +
                   "config 00:02.0 0x102 01 02\n"
                   "config 00:02.0 0xffe 03\n");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->function_at(0, 2, 0)->extended(0x102), 0x01u);
    EXPECT_EQ(m->function_at(0, 2, 0)->extended(0x103), 0x02u);
    EXPECT_EQ(m->function_at(0, 2, 0)->extended(0xffe), 0x03u);
    // The added bytes leave those from the rows as they were.
    EXPECT_EQ(cfg_read(*m, 0, 2, 0, 0, 4), 0x01001111u);
}

TEST(LspciDump, TheMakersChipIsItsModelWithTheDefaultBoard) {
    // A TesselR3 as a real PC shows it, its space 0 at 0xfc000000.
    auto m = build("00:0b.0 Bridge: Device 5a4c:5403 (rev 03)\n" +
                   rows({{0, 0x54035a4c}, {4, 0x02800107}, {8, 0x06800003}, {0x10, 0xfd000000},
                         {0x14, 0xd001}, {0x18, 0xfc000000}, {0x3c, 0x0105}}));
    ASSERT_TRUE(m);
    EXPECT_EQ(cfg_read(*m, 0, 0xb, 0, 0x3C, 4), 0x0105u);  // the dump's bytes over the EEPROM's
    EXPECT_EQ(size_mask(*m, 0xb, 0x18), 0xFFF00000u);      // 1 MiB, as the board's EEPROM sets it
    m->mem_write(0xfc000100, 0x12345678, 4);                // the board's SRAM behind space 0
    EXPECT_EQ(m->mem_read(0xfc000100, 4), 0x12345678u);
    // 0x70 into BAR0. An address that nothing decodes would read as all ones, so 0 means the
    // registers answer.
    EXPECT_EQ(m->mem_read(0xfd000070, 4), 0u);              // runtime registers: a TesselR3
}

TEST(LspciDump, MalformedDumpGivesFileAndLine) {
    std::string good = rows({{0, 0x01001111}});
    // A fault in one line is reported at that line, but one that concerns a whole function, such
    // as too few bytes or a header type of 3 at byte 0x0e, at the function's own line.
    struct { std::string text; const char* message; } cases[] = {
        {"00: 11 11\n00:00.0 x\n", "d.txt:1: configuration bytes outside a function (its 'BB:DD.F' line first)"},
        {"00:00.0 x\n00: 11 11 00 01 zz 00 00 00 00 00 00 00 00 00 00 00\n",
         "d.txt:2: bad byte 'zz' (two hexadecimal digits)"},
        {"00:00.0 x\n00: 11 11 00 01\n", "d.txt:2: a row of 4 bytes (16 expected)"},
        {"00:00.0 x\n10: 11 11 00 01 00 00 00 00 00 00 00 00 00 00 00 00\n",
         "d.txt:2: expected the row of offset 0, found 10"},
        {"00:00.0 x\n" + rows({{0, 1}}, 32), "d.txt:1: fewer than 64 configuration bytes for 00:00.0"},
        {"00:00.0 x\n" + good + "00:00.0 y\n", "d.txt:18: a second function at 00:00.0"},
        {"00:20.0 x\n", "d.txt:1: bad function address '00:20.0'"},
        {"00:00.0 x\n" + rows({{0, 0xffff}}), "d.txt:1: no function answers at 00:00.0"},
        {"00:00.0 x\n" + rows({{0, 1}, {0xc, 0x030000}}), "d.txt:1: header type 0x03 of 00:00.0 is not modelled"},
        {"00:00.0 x\n\tI/O ports at 1000 [size=512]\n" + rows({{0, 1}, {0x10, 0x1001}}),
         "d.txt:2: an I/O region larger than 256 bytes"},
        {"00:00.0 x\n\tMemory at 1000 [size=3K]\n", "d.txt:2: bad size '3K' (a power of two with K, M, G or T)"},
        {"00:00.0 x\n" + good + "pcilib: a warning\n", "d.txt:18: unknown statement 'pcilib:'"},
    };
    // Each text must yield no machine and exactly its message, which starts with the file name
    // passed in.
    for (auto& c : cases) {
        std::string e;
        EXPECT_EQ(sim::build_machine(c.text, "d.txt", &e), nullptr) << c.text;
        EXPECT_EQ(e, c.message) << c.text;
    }
}
