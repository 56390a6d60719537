// A PCI function as the simulated PC sees it: a 256-byte configuration space
// with per-byte write masks (and, kept apart, the extended space's bytes that
// a description gives), up to six BARs that the machine maps onto its buses,
// and the hooks a device model fills in.  Device models (the maker's bridge
// chips; the plain device and the PCI and CardBus bridges) derive from
// PciFunction and register a factory under a kind name; the machine builder
// creates them from the device lines of a machine description.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/sim/sim.h"

namespace sim {

// Standard configuration header offsets used by the machine and the models.
namespace cfg {
constexpr uint8_t VENDOR = 0x00, DEVICE = 0x02, COMMAND = 0x04, STATUS = 0x06;
constexpr uint8_t REVISION = 0x08, CLASS = 0x09, HEADER_TYPE = 0x0E;
constexpr uint8_t BAR0 = 0x10, SUBSYS = 0x2C, ROM = 0x30, INT_LINE = 0x3C, INT_PIN = 0x3D;
// Type 1 (bridge) and type 2 (CardBus bridge) headers.
constexpr uint8_t PRIMARY_BUS = 0x18, SECONDARY_BUS = 0x19, SUBORDINATE_BUS = 0x1A;
constexpr uint8_t BRIDGE_ROM = 0x38;
// Bytes of configuration space: the 256 that mechanism #1 reaches, and the
// extended space of a PCI Express function.
constexpr int SPACE = 256, EXTENDED_SPACE = 4096;
constexpr uint16_t CMD_IO = 0x0001, CMD_MEM = 0x0002, CMD_MASTER = 0x0004;
}  // namespace cfg

// What one base address register decodes.  size is a power of two (at least
// 16 for memory, 4 for I/O); kind None means the BAR reads zero and ignores
// writes.  The BAR's writable bits are derived from size, so writing all ones
// and reading back gives ~(size - 1) | type bits, as BAR sizing expects.  A
// 64-bit memory BAR takes the next register as its upper half (that one's
// own BarDesc stays None); its size may exceed 4G, and while its address
// lies above the 32-bit memory bus it decodes nothing.
struct BarDesc {
    enum Kind : uint8_t { None, Mem, Io };
    Kind kind = None;
    uint64_t size = 0;
    bool prefetchable = false;
    bool is64 = false;
};

// The parsed options of one device line: key -> value text, e.g.
// {"ram", "0x100000"}, {"eeprom_file", "board.eep"}.  Keys are lower case.
using DeviceOptions = std::map<std::string, std::string>;

// Everything a factory gets from the machine description: where the device
// sits, its kind, the key=value options of its line, and the lines that
// belong to it (board local memory, EEPROM contents).
struct LocalMemory {
    uint32_t base = 0;  // local bus address
    uint32_t size = 0;
};
struct DeviceLine {
    int bus = 0, dev = 0, fn = 0;
    // Configuration bytes and write masks that the description gives ("config"
    // and "wmask" lines, or a dump's rows), each -1 where not given; empty
    // when none is given.  Laid over the model's reset state at power-on.
    std::vector<int16_t> config;  // SPACE or EXTENDED_SPACE entries once any is given
    std::vector<int16_t> wmask;   // SPACE entries once any is given
    std::string kind;
    DeviceOptions options;
    std::vector<LocalMemory> local_memory;  // "local" lines, in file order
    // "lcr" lines: a bridge chip's local configuration registers, loaded at
    // power-on after its EEPROM (offset, value; a later line wins).
    struct LocalRegister {
        uint32_t offset, value;
    };
    std::vector<LocalRegister> local_registers;
    // "eeprom" lines: words given so far; the rest read all ones (blank).
    bool eeprom_given = false;
    uint16_t eeprom[64];
    // The persistence file ("eeprom_file=" option), already resolved against
    // the machine file's directory; empty for none.
    std::string eeprom_file;
    std::string base_dir;  // directory of the machine file ("" for the default)
    DeviceLine() { for (auto& w : eeprom) w = 0xFFFF; }
};

class MachineBus;

class PciFunction {
public:
    PciFunction();
    virtual ~PciFunction();
    PciFunction(const PciFunction&) = delete;
    PciFunction& operator=(const PciFunction&) = delete;

    // --- configuration cycles (called by mechanism #1; reg is aligned to
    // width by the machine).  The default applies the masks byte by byte:
    //   new = (old & ~wmask) | (val & wmask), then clears the w1c bits that
    //   are written as one.  After a write that touches COMMAND or a BAR the
    //   machine re-decodes the BARs.
    virtual uint32_t cfg_read(uint8_t reg, int width);
    virtual void cfg_write(uint8_t reg, uint32_t val, int width);

    // --- BARs: the region that answers the cycles of BAR i (relative to its
    // base), or null.  Called by the machine when it maps the BAR.
    virtual Region* bar_region(int /*bar*/) { return nullptr; }
    // Called after the machine changed what the function decodes: BAR i now
    // answers at base (enabled) or not at all.  Models that cache their base
    // address (e.g. for a DMA engine's address checks) override it.
    virtual void on_decode_change(int /*bar*/, bool /*enabled*/, uint32_t /*base*/) {}

    // Power-on reset: called once after the function has been attached to the
    // machine and before the firmware assigns BARs (a model loads its EEPROM
    // here).  The default does nothing.
    virtual void reset() {}

    // Whether the function drives its interrupt line now (level-triggered).
    // The simulated PC has no interrupt controller; a served board hands
    // the level to its guest.  The default drives none.
    virtual bool irq_asserted() const { return false; }

    // The pins of the function's serial EEPROM as Watcher::PIN_* bits, or -1
    // for a function without one (the waveform dump shows these pins).
    virtual int eeprom_pins() const { return -1; }

    // The bus this function masters cycles on (a DMA engine); valid from the
    // moment the machine attaches the function.
    MachineBus& bus() const { return *bus_; }
    Machine& machine() const;
    void attach(MachineBus* b) { bus_ = b; }
    // The machine's watcher (null: none), handed down by the machine so that
    // a model tells it of its pins at the cost of one test while none is set.
    void watched_by(Watcher* w) { watcher_ = w; }
    Watcher* watcher() const { return watcher_; }

    const BarDesc& bar(int i) const { return bars_[i]; }
    // Current BAR address as programmed (type bits cleared): the low 32 bits,
    // and the whole address with a 64-bit BAR's upper half.
    uint32_t bar_base(int i) const;
    uint64_t bar_address(int i) const;
    int header_type() const { return cfg_[cfg::HEADER_TYPE] & 0x7F; }
    bool is_bridge() const { return header_type() == 1; }
    // PCI-to-PCI and CardBus bridges have a bus behind them.
    bool has_secondary_bus() const { return header_type() == 1 || header_type() == 2; }
    // A bridge's header has room for two BARs, a CardBus bridge's for one
    // (its socket registers), any other for six.
    int bar_count() const { return header_type() == 1 ? 2 : header_type() == 2 ? 1 : 6; }
    bool multi_function() const { return (cfg_[cfg::HEADER_TYPE] & 0x80) != 0; }
    // The expansion ROM BAR's register (0x30, or 0x38 in a bridge's header;
    // 0 for a CardBus bridge, which has none) and the ROM's size (0: none).
    uint8_t rom_reg() const {
        return header_type() == 1 ? cfg::BRIDGE_ROM : header_type() == 2 ? 0 : cfg::ROM;
    }
    uint32_t rom_size() const { return rom_size_; }

    // The bytes a description gives (DeviceLine::config and wmask): kept
    // until power-on, when apply_given lays them over the reset state.  The
    // firmware leaves every given byte as it is.
    void give(const DeviceLine& line);
    bool given(int reg) const { return reg < int(given_.size()) && given_[reg] >= 0; }
    // Whether any byte of [reg, reg + width) is given.
    bool any_given(int reg, int width) const;
    void apply_given();
    // A byte of the extended space (0x100 to 0xFFF) as given, else 0: stored
    // for readers that reach it; configuration mechanism #1 does not.
    uint8_t extended(int reg) const { return given(reg) ? uint8_t(given_[reg]) : 0; }

    // Raw access for the machine and derived models (no masks applied).
    uint8_t* config() { return cfg_; }
    uint32_t cfg_raw(uint8_t reg, int width) const;
    void set_cfg_raw(uint8_t reg, uint32_t val, int width);

protected:
    // Header type 0 with the identifiers and class code (class << 8 | progif
    // in the low 24 bits: 0x068000 is "other bridge").  Makes COMMAND's I/O,
    // memory and master bits, the interrupt line and the BARs writable.
    void init_header(uint16_t vendor, uint16_t device, uint32_t class_code, uint8_t revision,
                     bool multi_function = false);
    // Describes BAR i and sets its type bits and write mask (of both
    // registers for a 64-bit BAR).
    void set_bar(int i, BarDesc d);
    // An expansion ROM of size bytes (a power of two, at least 2K): its
    // address bits and enable bit become writable.  Its contents are not
    // modelled: the ROM decodes nothing.
    void set_rom(uint32_t size);
    void set_wmask(uint8_t reg, uint32_t mask, int width);
    void set_w1c(uint8_t reg, uint32_t mask, int width);
    // Masks that depend on bytes a description may give (a bridge's window
    // widths): called at power-on once the given bytes are laid, before the
    // masks a description gives.  The default does nothing.
    virtual void follow_given_bytes() {}

    uint8_t cfg_[256] = {};
    uint8_t wmask_[256] = {};
    uint8_t w1c_[256] = {};
    BarDesc bars_[6];
    uint32_t rom_size_ = 0;

private:
    std::vector<int16_t> given_, given_wmask_;
    MachineBus* bus_ = nullptr;
    Watcher* watcher_ = nullptr;
};

// What a function sees of its machine: the memory and I/O buses it masters
// cycles on (each call one cycle, traced like any other), and the machine
// for its fault switches and RAM.
class MachineBus {
public:
    virtual ~MachineBus() = default;
    virtual uint32_t mem_read(uint32_t addr, int width) = 0;
    virtual void mem_write(uint32_t addr, uint32_t value, int width) = 0;
    virtual Machine& machine() = 0;
    // A model that changed what its BARs are (set_bar at run time, a new
    // bar_region) asks the machine to map them again.
    virtual void redecode(PciFunction* f) = 0;
};

// Device kinds: the machine builder looks up the kind of each device line
// here.  A factory returns the new function, or null with *error set to a
// short text ("bad ram size 'x'") that the builder puts after "file:line: ".
using DeviceFactory =
    std::function<std::unique_ptr<PciFunction>(const DeviceLine&, std::string* error)>;

// Registers a kind; returns true so it can initialise a static.  Use
// SIM_DEVICE_KIND in the model's own .cpp file.
bool register_device_kind(const std::string& kind, DeviceFactory f);
// The factory of a kind, or null.
const DeviceFactory* find_device_kind(const std::string& kind);

#define SIM_DEVICE_KIND_CAT2(a, b) a##b
#define SIM_DEVICE_KIND_CAT(a, b) SIM_DEVICE_KIND_CAT2(a, b)
#define SIM_DEVICE_KIND(name, factory)                                           \
    static const bool SIM_DEVICE_KIND_CAT(sim_kind_registered_, __LINE__) = \
        ::sim::register_device_kind(name, factory)

// Board lines of the built-in default machine: a description fragment (the
// text format of docs/machine.md: device, local and eeprom lines) that a model
// file registers next to its kind; the default machine appends every
// registered fragment to its own lines (the text is copied).  Returns true
// to initialise a static.
bool register_default_lines(const char* text);

// Option helpers for factories: numbers in C syntax (0x.., decimal), with
// an optional K, M or G suffix for sizes.  Return false on a malformed value;
// option_u32 leaves *out alone (and returns true) when the key is absent.
bool option_u32(const DeviceOptions& o, const std::string& key, uint32_t* out);
bool parse_u32(const std::string& text, uint32_t* out);
// A size of up to 64 bits: digits in C syntax with an optional K, M, G or T
// suffix.
bool parse_size(const std::string& text, uint64_t* out);

}  // namespace sim
