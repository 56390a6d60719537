// A board's EEPROM kept in a file: what one machine writes, the next one
// built on the same file reads and loads at power-on.
#include <cstdio>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/sim/chips/eeprom_file.h"
#include "tests/platform/sim/chips_eeprom_host.h"

using namespace chips_test;

namespace {

std::string temp_path(const char* name) {
    std::string p = testing::TempDir() + "chips_" + name + "_" + std::to_string(::getpid());
    std::remove(p.c_str());
    return p;
}

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

sim::DeviceLine line_on(const std::string& file) {
    sim::DeviceLine l = line_with({{0x10000000, 0x100000}}, {{0x00, 0x54035A4C}});
    l.eeprom_file = file;
    return l;
}

TEST(ChipsPersistence, WordsWrittenSurviveIntoTheNextMachine) {
    const std::string file = temp_path("persist");
    {
        Board b = Board::make("tesselr3", line_on(file));
        EepromHost h{b, 0x6C};
        // No file yet: the description's words, nothing on disk.
        EXPECT_EQ(h.read_word(0), 0x5403);
        EXPECT_FALSE(std::ifstream(file).good());
        ASSERT_GT(h.write_word(6, 0x1234), 0);  // mailbox 0, upper half
        ASSERT_GT(h.write_word(7, 0x5678), 0);
        // On disk as soon as the cycle ended, with the machine still running.
        sim::DeviceLine probe;
        bool found = false;
        std::string err;
        ASSERT_TRUE(sim::load_eeprom_file(file, probe.eeprom, &found, &err)) << err;
        EXPECT_TRUE(found);
        EXPECT_EQ(probe.eeprom[7], 0x5678);
        EXPECT_FALSE(std::ifstream(file + ".tmp").good());
    }
    // The second machine's line gives other words; the file wins.
    sim::DeviceLine l = line_on(file);
    l.eeprom[6] = 0xAAAA;
    Board b = Board::make("tesselr3", l);
    EepromHost h{b, 0x6C};
    EXPECT_EQ(h.read_word(7), 0x5678);
    EXPECT_EQ(b.rtr(0x40), 0x12345678u);  // loaded at power-on from the file
    std::remove(file.c_str());
}

// The bad word is shown as text that cannot act on the terminal.
TEST(ChipsPersistence, BadFileIsReportedWithItsLine) {
    const std::string file = temp_path("bad");
    struct { std::string word; const char* shown; } cases[] = {
        {"12345", "12345"},
        {"\x1b]0;x\x07", "\\x1b]0;x\\x07"},
        {std::string(100, 'f'), "ffffffffffffffffffffffffffffffffffffffff..."},
    };
    for (const auto& c : cases) {
        std::ofstream(file) << "# board\n5403 5a4c\nffff " << c.word << "\n";
        std::string err;
        Board b = Board::make("tesselr3", line_on(file), &err);
        EXPECT_FALSE(b.m);
        EXPECT_EQ(err, file + ":3: bad EEPROM word '" + c.shown + "'");
    }
    std::remove(file.c_str());
}

TEST(ChipsPersistence, FileFormatRoundTrips) {
    const std::string file = temp_path("round");
    uint16_t words[64];
    for (int i = 0; i < 64; ++i) words[i] = uint16_t(i * 0x0101);
    std::string err;
    ASSERT_TRUE(sim::save_eeprom_file(file, words, &err)) << err;
    EXPECT_EQ(slurp(file).substr(0, 44), "# serial EEPROM, 64 words, word 0 first\n0000");
    uint16_t back[64] = {};
    bool found = false;
    ASSERT_TRUE(sim::load_eeprom_file(file, back, &found, &err)) << err;
    for (int i = 0; i < 64; ++i) EXPECT_EQ(back[i], words[i]);
    // A short file leaves the rest blank.
    std::ofstream(file) << "0x0001 2\n";
    ASSERT_TRUE(sim::load_eeprom_file(file, back, &found, &err)) << err;
    EXPECT_EQ(back[1], 2);
    EXPECT_EQ(back[2], 0xFFFF);
    std::remove(file.c_str());
}

// The holder of a store puts a new file in place and only then lets go of
// the old one: a second program that opened the old one just before wins
// its lock, but holds nothing, and must see that the holder still holds the
// store.
sim::EepromStore* holder = nullptr;
const uint16_t* holder_words = nullptr;

TEST(ChipsPersistence, AHolderSavingBetweenAnotherProgramsOpenAndLockStillHoldsTheStore) {
    const std::string file = temp_path("held");
    uint16_t words[64];
    for (uint16_t& w : words) w = 0x1111;
    std::string err;
    ASSERT_TRUE(sim::save_eeprom_file(file, words, &err)) << err;
    sim::EepromStore first;
    uint16_t loaded[64];
    ASSERT_TRUE(first.attach(file, loaded, &err)) << err;
    ASSERT_FALSE(first.in_memory());
    holder = &first;
    holder_words = words;

    auto* const plain_open = sim::store_open;
    sim::store_open = [](const char* path, int flags) {
        int fd = open(path, flags);
        if (holder != nullptr) {
            std::string e;
            EXPECT_TRUE(holder->save(holder_words, &e)) << e;
            holder = nullptr;
        }
        return fd;
    };
    sim::EepromStore second;
    bool attached = second.attach(file, loaded, &err);
    sim::store_open = plain_open;
    ASSERT_TRUE(attached) << err;
    EXPECT_TRUE(second.in_memory());
    EXPECT_EQ(holder, nullptr);  // the holder did save in between
    std::remove(file.c_str());
}

}  // namespace
