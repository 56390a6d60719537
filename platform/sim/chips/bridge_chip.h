// What the three bridge chips share: the register file reached through BAR0
// (memory) and BAR1 (I/O), the serial EEPROM on bits 24-27 of the EEPROM
// control register, the local bus with the board's memory, and the
// PCI-to-local windows of the BARs that map local address spaces.
//
// A local address space window maps a BAR offset to the local bus with the
// space's range register (a mask: its one bits select the block, the zero
// bits the offset in it) and its remap register (the block's local base;
// bit 0 enables the space):
//     local = (offset AND NOT range) OR (remap AND range)
// with the low four bits of both registers cleared.  A disabled space reads
// all ones and drops writes.  The BAR's size is the range's lowest one bit,
// fixed at power-on; a range of zero leaves the BAR unimplemented.
//
// Registers are 32 bits; a narrower cycle reads or writes its byte lanes of
// one register, and a cycle that straddles two registers is carried out as
// byte cycles.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/sim/chips/local_bus.h"
#include "platform/sim/chips/register_lanes.h"
#include "platform/sim/chips/serial_eeprom.h"
#include "platform/sim/pci_function.h"

namespace sim {

class BridgeChip : public PciFunction {
public:
    static constexpr uint32_t EE_SK = 0x01000000, EE_CS = 0x02000000, EE_DI = 0x04000000,
                              EE_DO = 0x08000000;
    static constexpr uint32_t EE_PINS = EE_SK | EE_CS | EE_DI | EE_DO;
    // Board memory is held in host memory as it is, so one block is capped.
    static constexpr uint32_t MAX_BOARD_MEMORY = 64u << 20;

    // Applies a device line: board memory, EEPROM words, persistence file,
    // the write-cycle length ("busy_reads"), local configuration registers.  False with *error on a bad line.
    bool configure(const DeviceLine& line, std::string* error);

    Region* bar_region(int bar) override;
    void reset() override;
    int eeprom_pins() const override;

    SerialEeprom& eeprom() { return eeprom_; }
    LocalBus& local_bus() { return local_; }

    // The register file as the host sees it (side effects included).
    uint32_t reg_read(uint32_t reg);
    void reg_write(uint32_t reg, uint32_t value, uint32_t lanes);

protected:
    explicit BridgeChip(uint32_t eeprom_control, uint32_t regs_size);

    // The chip's own parts of the register file: a 32-bit register at reg
    // (aligned), and a write of the byte lanes in lanes.
    virtual uint32_t chip_read(uint32_t reg) = 0;
    virtual void chip_write(uint32_t reg, uint32_t value, uint32_t lanes) = 0;
    // Power-on: reset values, then the EEPROM image when it is programmed.
    virtual void reset_registers() = 0;
    virtual void load_eeprom(const uint32_t image[32]) = 0;
    // Whether reg is one of the local configuration registers, which "lcr"
    // lines of the description may give.
    virtual bool local_config_register(uint32_t reg) const = 0;
    // BARs from 2 on that map local spaces: the space behind BAR bar, or -1.
    virtual int space_of_bar(int bar) const = 0;
    // The range and remap registers of local space s.
    virtual uint32_t space_range(int s) const = 0;
    virtual uint32_t space_remap(int s) const = 0;

    // Stored register value (no side effects).
    uint32_t& stored(uint32_t reg) { return regs_[(reg & (regs_size_ - 1)) / 4]; }
    static uint32_t merge(uint32_t old, uint32_t value, uint32_t lanes) {
        return (old & ~lanes) | (value & lanes);
    }
    // The EEPROM control register: pins from the stored value, DO from the part.
    uint32_t eeprom_control_read();
    void eeprom_control_write(uint32_t value, uint32_t lanes);
    // Tells the machine's watcher, if any, where the pins stand now.
    void show_eeprom_pins() {
        if (Watcher* w = watcher()) w->eeprom_pins(this, eeprom_pins());
    }
    // Describes BAR i for local space s from its range (power-on).
    void set_space_bar(int bar, int s);

    uint32_t regs_size_;
    uint32_t eeprom_control_;
    std::vector<uint32_t> regs_;
    SerialEeprom eeprom_;
    LocalBus local_;
    std::vector<std::unique_ptr<BoardMemory>> memories_;
    std::vector<DeviceLine::LocalRegister> local_registers_;  // loaded at power-on

private:
    class Space : public Region {
    public:
        Space(BridgeChip* c, int bar) : chip_(c), bar_(bar) {}
        uint32_t read(uint32_t offset, int width) override;
        void write(uint32_t offset, uint32_t value, int width) override;

    private:
        bool map(uint32_t offset, uint32_t* local) const;
        BridgeChip* chip_;
        int bar_;
    };

    // Reads the whole EEPROM the way the chip does at power-on: one READ of
    // word 0 and then on through the part's sequential read.
    void read_eeprom_image(uint32_t image[32]);

    RegisterFileRegion<BridgeChip, &BridgeChip::reg_read, &BridgeChip::reg_write> registers_{this};
    std::unique_ptr<Space> spaces_[6];
};

}  // namespace sim
