// The waveform dump read by independent decoders: sigrok-cli's microwire
// and eeprom93xx protocol decoders turn each chip's EEPROM pins back into
// the operations that we and re made, and its SPI decoder shows the values
// written, on every chip kind of the default machine.  Skipped when
// sigrok-cli is not installed.
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "tests/platform/sim/recording_fixture.h"

namespace {

using kt_rec::slurp;

class Decoding : public kt_rec::Recording {};

struct Board {
    int devfn;       // on bus 0
    uint16_t w0, w1;  // the words written to EEPROM words 0 and 1
};

const Board BOARDS[] = {{0x58, 0x1234, 0xa5c3}, {0x60, 0x0f0f, 0x8001}, {0x68, 0xfffe, 0x0102}};

bool have_sigrok() { return std::system("sigrok-cli --version >/dev/null 2>&1") == 0; }

// The program's logical device number of bus 0's devfn, from its listing
// (the DOS program shows bus:devfn, the Windows program bus:device).
int logical_device(const std::string& listing, int devfn, bool dos) {
    char site[16];
    std::snprintf(site, sizeof site, "00:0x%02x", dos ? devfn : devfn >> 3);
    std::regex row("^\\s*\\*?\\s+(\\d+)\\s+" + std::string(site) + "\\s");
    std::smatch m;
    std::istringstream in(listing);
    for (std::string l; std::getline(in, l);)
        if (std::regex_search(l, m, row)) return std::stoi(m[1]);
    return -1;
}

std::string output_of(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        pclose(p);
    }
    return out;
}

std::string hex4(unsigned v) {
    char b[8];
    std::snprintf(b, sizeof b, "0x%04x", v);
    return b;
}

// What eeprom93xx shows for "we" of two words from EEPROM word 0, then "re"
// of them.  The decoder drops a write packet whose chip select falls while
// the clock is still high, as the write protocol leaves it after the last
// data bit, and says so; the SPI words below show the values.
std::string expected_operations(const Board& b) {
    std::string s;
    for (int word = 0; word < 2; ++word)
        s += "Write enable\nWrite word\nAddress: " + hex4(word) +
             "\nNot enough word bits\nWrite disable\n";
    s += "Read word\nAddress: 0x0000\nData: " + hex4(b.w0) + "\n";
    s += "Read word\nAddress: 0x0001\nData: " + hex4(b.w1) + "\n";
    return s;
}

// The words of 25 bits (start bit, opcode, address, 16 data bits) that
// sigrok's SPI decoder reads from a chip's pins in mode 0 (data taken at the
// rising clock edge, as the part takes it) with chip select active high, on
// the part's input (mosi) or output (miso) line.  The shorter packets (write
// enable and disable) make no whole word.
std::vector<unsigned> spi_words(const std::string& vcd, const std::string& s, const char* line) {
    std::istringstream out(output_of("sigrok-cli -I vcd -i " + vcd + " -P spi:cs=cs_" + s + ":clk=sk_" + s +
                                     ":mosi=di_" + s + ":miso=do_" + s +
                                     ":cs_polarity=active-high:wordsize=25 -A spi=" + line + "-data 2>&1"));
    std::vector<unsigned> words;
    unsigned w = 0;
    for (std::string l; std::getline(out, l);)
        if (std::sscanf(l.c_str(), "spi-1: %x", &w) == 1) words.push_back(w);
    return words;
}

TEST_P(Decoding, SigrokDecodesWhatEachChipsEepromSaw) {
    if (!have_sigrok()) GTEST_SKIP() << "sigrok-cli is not installed";
    auto listing = run("", {});
    ASSERT_TRUE(listing.finished);
    std::string script;
    for (const Board& b : BOARDS) {
        int n = logical_device(listing.out, b.devfn, GetParam().dos);
        ASSERT_GE(n, 0) << listing.out;
        char line[128];
        std::snprintf(line, sizeof line, "eb 2000 %x %x %x %x\n", b.w0 & 0xFF, b.w0 >> 8,
                      b.w1 & 0xFF, b.w1 >> 8);
        script += line;
        // The last read leaves chip select high: its packet ends with the
        // next command, the third read.
        script += "dev " + std::to_string(n) + "\nwe 2000 l 2\nre 3000 l 2\nre 3100 l 1\n";
    }
    const std::string vcd = dir_ + "/eeprom.vcd";
    auto r = run(script, {"KAVRIN_WAVE=" + vcd, "KAVRIN_WAVE_BUS=0"});
    ASSERT_TRUE(r.finished);
    ASSERT_EQ(r.err, "");
    for (const Board& b : BOARDS) {
        char site[16];
        std::snprintf(site, sizeof site, "00_%02x_%x", b.devfn >> 3, b.devfn & 7);
        const std::string s = site;
        std::string decoded = output_of(
            "sigrok-cli -I vcd -i " + vcd + " -P microwire:cs=cs_" + s + ":sk=sk_" + s +
            ":si=di_" + s + ":so=do_" + s + ",eeprom93xx:addresssize=6 -A eeprom93xx 2>&1");
        decoded = std::regex_replace(decoded, std::regex("eeprom93xx-1: "), "");
        // The third read is left open by the end of the run.
        const std::string want = expected_operations(b);
        EXPECT_EQ(decoded.substr(0, want.size()), want) << "chip at " << s << ":\n" << decoded;

        // In: each write's command with its value, then the three read commands.
        // Out: each read's dummy 0 after the address, then the word; the last
        // read's word is the dump's last change and counts only if the dump
        // ends after it.
        const std::vector<unsigned> in = spi_words(vcd, s, "mosi"), out = spi_words(vcd, s, "miso");
        ASSERT_EQ(in.size(), 5u) << s;
        ASSERT_EQ(out.size(), 5u) << s;
        EXPECT_EQ(in[0], 0x1400000u | b.w0) << s;
        EXPECT_EQ(in[1], 0x1410000u | b.w1) << s;
        const unsigned read_word[] = {0, 1, 0}, value[] = {b.w0, b.w1, b.w0};
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(in[2 + i] >> 16, 0x180u | read_word[i]) << s << " read " << i;
            EXPECT_EQ(out[2 + i] & 0x1FFFF, value[i]) << s << " read " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, Decoding, testing::ValuesIn(kt_rec::programs()),
                         [](const testing::TestParamInfo<kt_rec::Program>& i) { return i.param.name; });

}  // namespace
