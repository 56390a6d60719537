// The machine description: parsing its text and building a machine from it.
// Internal to platform/sim (docs/machine.md gives the format).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/sim/pci_function.h"
#include "platform/sim/sim.h"

namespace sim {

struct Description {
    uint32_t ram_size = 32u << 20;
    int ram_line = 0;
    struct RamBytes {
        int line;
        uint32_t addr;
        std::vector<uint8_t> bytes;
        std::string path;  // "ram_file": read into RAM once the machine is built
    };
    std::vector<RamBytes> ram_bytes;  // "ram_bytes" and "ram_file", in file order
    struct Device {
        int line;
        DeviceLine d;
        std::vector<int> local_lines;  // the line of each of d.local_memory
    };
    std::vector<Device> devices;
    struct Root {
        int bus;
        int line;
    };
    std::vector<Root> roots;  // "root" lines: buses other than 0 with no bridge leading to them
    Faults faults;
    int all_ones_line = 0;
};

// Parses text into *out; on error returns false with *error = "name:line: what".
// base_dir resolves relative file names ("" = the current directory).
bool parse_description(const std::string& text, const std::string& name, const std::string& base_dir,
                       Description* out, std::string* error);
// One statement line of the description format into *out (the lspci dump
// reader hands its statement lines here); false with *error set.
bool parse_statement(const std::string& line, int number, const std::string& name,
                     const std::string& base_dir, Description* out, std::string* error);
// What a parse does once every line is read: the RAM statements against the
// RAM size (a file's length, where it has one; build_from reads the file).
bool finish_description(const std::string& name, Description* out, std::string* error);

// An lspci -x/-xxx/-xxxx dump (lspci_dump.cpp): whether text is one (a line
// that starts with a function's address), and its parse into *out, with the
// statement lines of the description format that it may carry.
bool is_lspci_dump(const std::string& text);
bool parse_lspci_dump(const std::string& text, const std::string& name, const std::string& base_dir,
                      Description* out, std::string* error);

// Builds and powers on the machine; preset (if given) replaces the faults of
// the description.
std::unique_ptr<Machine> build_from(const Description& d, const std::string& name,
                                    const Faults* preset, std::string* error);

// Reads a whole file of at most max bytes; false with *what set otherwise.
bool read_file(const std::string& path, uint64_t max, std::string* text, std::string* what);

// Registered board lines of the default machine (device_kinds.cpp).
std::vector<std::string>& default_board_lines();
void register_basic_device_kinds();

}  // namespace sim
