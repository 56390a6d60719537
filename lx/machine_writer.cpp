// --save-machine FILE: the description of the PC the program runs on, for
// the simulated PC of the other programs.  It is written in the form of an
// lspci -vv -xxxx dump, which those programs read as a machine (and lspci -F
// reads too): per function a line "dddd:bb:dd.f cccc: vvvv:dddd", the sizes
// of its BARs and expansion ROM as "Region N: ... [size=S]" lines, and its
// configuration bytes as rows; before them a "ram" line with the RAM size.
//
// It only reads: each function's config file (all of it: 4096 bytes of a
// PCI Express function, 256 of another, the first 64 without privilege),
// its resource file, and the firmware's memory map.  Nothing else is opened
// for writing than FILE.
//
// A Zelkor chip's board goes with it: after the function, an "lcr" line of
// its local configuration registers, read through BAR1's ports as lcr reads
// them, and with the EEPROM asked for, "eeprom" lines of its 64 words, read
// through the EEPROM control register as re reads them.  Reading the EEPROM
// drives that register's pins (nothing is written to the part), which is
// why it is asked for apart and said on standard error.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kavrin/save_file.h"
#include "kavrin/zelkor_ids.h"
#include "lx/lx.h"
#include "pci/pci.h"

namespace {

constexpr int CONFIG_MAX = 4096;
// What the simulated PC's RAM may be: a multiple of 4K from 1M to 3G.
constexpr uint64_t RAM_MIN = 1u << 20, RAM_MAX = 0xC0000000u;

struct resource {
    uint64_t start = 0, size = 0, flags = 0;
};

std::vector<std::string> function_names() {
    std::vector<std::string> out;
    DIR* d = opendir(lx_devices_dir().c_str());
    if (d == nullptr) return out;
    while (dirent* e = readdir(d)) {
        unsigned dom, bus, dev, fn;
        int used = 0;
        if (std::sscanf(e->d_name, "%x:%x:%x.%x%n", &dom, &bus, &dev, &fn, &used) == 4 &&
            e->d_name[used] == '\0')
            out.emplace_back(e->d_name);
    }
    closedir(d);
    std::sort(out.begin(), out.end());
    return out;
}

// The config file as far as it can be read.
int read_config(const std::string& function, uint8_t* bytes) {
    std::string path = lx_function_dir(function.c_str()) + "/config";
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    int n = 0;
    while (n < CONFIG_MAX) {
        ssize_t got = pread(fd, bytes + n, size_t(CONFIG_MAX - n), off_t(n));
        if (got <= 0) break;
        n += int(got);
    }
    close(fd);
    return n;
}

// Lines 0 to 5 of the resource file are the BARs, line 6 the expansion ROM.
std::vector<resource> read_resources(const std::string& function) {
    lx_resource lines[7];
    lx_read_resources(function.c_str(), lines, 7);
    std::vector<resource> out(7);
    for (size_t i = 0; i < out.size(); ++i) {
        const lx_resource& r = lines[i];
        if (r.flags != 0 && r.end > r.start) out[i] = resource{r.start, r.end - r.start + 1, r.flags};
    }
    return out;
}

// A size as lspci writes it: in K, M, G or T while it divides evenly.
std::string size_text(uint64_t size) {
    static const char* const units[] = {"", "K", "M", "G", "T"};
    int u = 0;
    while (u < 4 && size % 1024 == 0) size /= 1024, ++u;
    return std::to_string(size) + units[u];
}

uint64_t hex_file(const std::string& path, bool* ok) {
    FILE* f = std::fopen(path.c_str(), "r");
    unsigned long long v = 0;
    *ok = f != nullptr && std::fscanf(f, "%llx", &v) == 1;
    if (f != nullptr) std::fclose(f);
    return v;
}

// The RAM that starts at 1 MiB in the firmware's memory map, below the
// lowest memory BAR and within what the simulated PC takes; 0 when the map
// is not there.
uint64_t ram_size(uint64_t lowest_bar) {
    std::string dir = std::string(lx_sysfs_path()) + "/firmware/memmap";
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return 0;
    uint64_t top = 0;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::string entry = dir + "/" + e->d_name;
        char type[64] = {};
        FILE* f = std::fopen((entry + "/type").c_str(), "r");
        if (f == nullptr) continue;
        bool ram = std::fgets(type, sizeof type, f) != nullptr && std::strncmp(type, "System RAM", 10) == 0;
        std::fclose(f);
        bool ok1 = false, ok2 = false;
        uint64_t start = hex_file(entry + "/start", &ok1), end = hex_file(entry + "/end", &ok2);
        if (ram && ok1 && ok2 && start <= RAM_MIN && end >= RAM_MIN) top = end + 1;
    }
    closedir(d);
    top = std::min({top, lowest_bar, RAM_MAX}) & ~uint64_t(0xFFF);
    return top < RAM_MIN ? 0 : top;
}

void write_function(FILE* out, const std::string& name, const uint8_t* c, int n) {
    auto word = [c](int r) { return unsigned(c[r] | c[r + 1] << 8); };
    std::fprintf(out, "%s %04x: %04x:%04x", name.c_str(), unsigned(c[0x0B] << 8 | c[0x0A]), word(0),
                 word(2));
    if (c[0x08] != 0) std::fprintf(out, " (rev %02x)", c[0x08]);
    std::fprintf(out, "\n");
    std::vector<resource> res = read_resources(name);
    for (int i = 0; i < 6; ++i) {
        const resource& r = res[size_t(i)];
        if (r.size == 0) continue;
        if (r.flags & IORESOURCE_IO)
            std::fprintf(out, "\tRegion %d: I/O ports at %" PRIx64 " [size=%s]\n", i, r.start,
                         size_text(r.size).c_str());
        else if (r.flags & IORESOURCE_MEM)
            std::fprintf(out, "\tRegion %d: Memory at %" PRIx64 " (%s, %sprefetchable) [size=%s]\n", i,
                         r.start, (r.flags & IORESOURCE_MEM_64) ? "64-bit" : "32-bit",
                         (r.flags & IORESOURCE_PREFETCH) ? "" : "non-", size_text(r.size).c_str());
    }
    if (res[6].size != 0)
        std::fprintf(out, "\tExpansion ROM at %" PRIx64 " [size=%s]\n", res[6].start,
                     size_text(res[6].size).c_str());
    for (int r = 0; r + 16 <= n; r += 16) {
        std::fprintf(out, r < 0x100 ? "%02x:" : "%03x:", r);
        for (int i = 0; i < 16; ++i) std::fprintf(out, " %02x", c[r + i]);
        std::fprintf(out, "\n");
    }
    std::fprintf(out, "\n");
}

// A function of domain 0 with a Zelkor chip's identifiers: the functions
// that the simulated PC makes chip models of.
bool zelkor_chip(const std::string& name, const uint8_t* c, pci_site* site) {
    unsigned dom, bus, dev, fn;
    if (std::sscanf(name.c_str(), "%x:%x:%x.%x", &dom, &bus, &dev, &fn) != 4 || dom != 0) return false;
    unsigned vendor = c[0] | c[1] << 8, device = c[2] | c[3] << 8;
    if (vendor != VENDOR_ID || (device != DEVICE_ID_TESSEL_CFG && device != DEVICE_ID_PARVEL_CFG) ||
        (c[0x0E] & 0x7F) != 0)
        return false;
    site->bus = build_uint(bus);
    site->dev = build_uint(dev << 3 | fn);
    return true;
}

// The board's lines, or one line on standard error saying why there are none.
void write_board(FILE* out, const std::string& name, const uint8_t* c, pci_site site, bool eeprom) {
    uint32_t bar1 = uint32_t(c[0x14] | c[0x15] << 8 | c[0x16] << 16 | c[0x17] << 24);
    uint16_t port = uint16_t(bar1 & 0xFFFC);
    if (!(bar1 & 1) || port == 0 || !(c[0x04] & 1)) {
        std::fprintf(stderr, "kavrinlx: --save-machine: %s: BAR1 decodes no I/O ports: "
                             "its board's registers are left out\n", name.c_str());
        return;
    }
    if (!lx_port_allowed(port, 4)) {
        std::fprintf(stderr, "kavrinlx: --save-machine: %s: its board's registers are left out\n", name.c_str());
        return;
    }
    // The chip layer reads configuration space through the contract, which
    // answers once the presence check has run.
    pcibios_id id;
    pciBiosPresent(&id);
    board_copy b;
    devCopyBoard(site, eeprom, &b);
    char where[16];
    std::snprintf(where, sizeof where, "%x:%x.%x", unsigned(site.bus), unsigned(site.dev >> 3),
                  unsigned(site.dev & 7));
    std::fprintf(out, "# The board behind %s: its chip's local configuration registers%s.\n", name.c_str(),
                 eeprom ? " and its EEPROM" : "");
    for (int i = 0; i < b.nregs;) {
        // One line per run of consecutive registers.
        int j = i + 1;
        while (j < b.nregs && b.reg[j] == b.reg[j - 1] + 4) ++j;
        std::fprintf(out, "lcr %s 0x%02x", where, unsigned(b.reg[i]));
        for (; i < j; ++i) std::fprintf(out, " 0x%08x", unsigned(b.val[i]));
        std::fprintf(out, "\n");
    }
    if (b.have_eeprom)
        for (int row = 0; row < EEPROM_WORDS; row += 16) {
            std::fprintf(out, "eeprom %s %d", where, row);
            for (int k = row; k < row + 16; ++k) std::fprintf(out, " 0x%04x", unsigned(b.eeprom[k]));
            std::fprintf(out, "\n");
        }
    std::fprintf(out, "\n");
    if (eeprom)
        std::fprintf(stderr, "kavrinlx: --save-machine: %s: EEPROM read through its control register's "
                             "pins (not written)\n", name.c_str());
}

}  // namespace

int lx_save_machine(const char* path, bool eeprom) {
    std::vector<std::string> names = function_names();
    if (names.empty()) {
        std::fprintf(stderr, "kavrinlx: --save-machine: no PCI function in %s/bus/pci/devices\n",
                     lx_sysfs_path());
        return 1;
    }
    std::vector<std::vector<uint8_t>> config(names.size(), std::vector<uint8_t>(CONFIG_MAX));
    std::vector<int> length(names.size());
    uint64_t lowest_bar = ~0ull;
    int short_reads = 0;
    for (size_t k = 0; k < names.size(); ++k) {
        length[k] = read_config(names[k], config[k].data());
        if (length[k] >= 64 && length[k] < 256) ++short_reads;
        for (const resource& r : read_resources(names[k]))
            if ((r.flags & IORESOURCE_MEM) && r.start != 0) lowest_bar = std::min(lowest_bar, r.start);
    }
    // Written as save writes a command file: an earlier description stays
    // whole until the new one is complete.
    // Into this program's own output (--save-machine=/dev/stdout > FILE)
    // the description is all that may go: the confirmation goes elsewhere.
    struct stat named, own;
    bool to_stdout = kavrin_file::probe(path, &named) == 0 && fstat(STDOUT_FILENO, &own) == 0 &&
                     kavrin_file::same_file(named, own);
    kavrin_file::save_target target;
    FILE* out = kavrin_file::save_open(path, &target);
    if (out == nullptr) {
        std::fprintf(stderr, "kavrinlx: %s: %s%s\n", path, target.beside ? "cannot make a new file beside it: " : "",
                     std::strerror(errno));
        return 1;
    }
    int lost = target.lost, why = target.lost_errno;
    std::fprintf(out, "# This PC's PCI functions as kavrinlx read them: a machine description\n"
                      "# for kavrin and kavrinwin (KAVRIN_MACHINE), in the form of lspci -vv -xxxx.\n");
    uint64_t ram = ram_size(lowest_bar);
    if (ram != 0)
        std::fprintf(out, "ram 0x%" PRIx64 "\n\n", ram);
    else
        std::fprintf(out, "# No firmware memory map: the RAM size is the reader's default.\n\n");
    int written = 0;
    for (size_t k = 0; k < names.size(); ++k) {
        if (length[k] < 64) {
            std::fprintf(stderr, "kavrinlx: --save-machine: %s: configuration space not readable, left out\n",
                         names[k].c_str());
            continue;
        }
        write_function(out, names[k], config[k].data(), length[k]);
        pci_site site;
        if (zelkor_chip(names[k], config[k].data(), &site))
            write_board(out, names[k], config[k].data(), site, eeprom);
        ++written;
    }
    bool written_all = std::ferror(out) == 0;
    if (!written_all) kavrin_file::save_abandon(&target);
    if (!written_all || !kavrin_file::save_commit(&target)) {
        std::fprintf(stderr, "kavrinlx: %s: %s\n", path, std::strerror(errno));
        return 1;
    }
    if (lost != 0)
        std::fprintf(stderr, "kavrinlx: %s: the new file could not keep the %s of the old one: %s\n", path,
                     kavrin_file::lost_text(lost), std::strerror(why));
    if (short_reads != 0)
        std::fprintf(stderr, "kavrinlx: --save-machine: only the first 64 bytes of %d functions "
                             "(reading the rest needs CAP_SYS_ADMIN)\n", short_reads);
    std::fprintf(to_stdout ? stderr : stdout, "Wrote %d PCI functions to %s\n", written, path);
    return 0;
}
