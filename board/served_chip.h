// One chip model served on one proxy socket: QEMU's configuration and BAR
// cycles go to the model, the model's bus-master cycles (DMA) go to the
// guest's RAM, and its interrupt level to the guest's INTx descriptor.
//
// The served function is attached to this object as its bus, so a model
// reaches the guest's RAM exactly as it reaches the simulated PC's: one call
// per cycle.  The BARs are decoded from the model's own configuration
// registers (as the guest's firmware programmed them) whenever a write
// touches COMMAND or a BAR, and at reset, so a BAR cycle costs a look over
// at most six entries besides the model's own work.
#pragma once

#include <cstdint>
#include <string>

#include "board/guest_ram.h"
#include "board/wire.h"
#include "platform/sim/pci_function.h"

namespace board {

class ServedChip final : public sim::MachineBus {
public:
    // Serves f on socket (taken: closed with this object) at guest device
    // and function devfn; m is the machine f was built in (its fault
    // switches and its watcher).  Resets f to its power-on state.
    ServedChip(int socket, sim::PciFunction* f, sim::Machine& m, int devfn);
    ~ServedChip() override;
    ServedChip(const ServedChip&) = delete;
    ServedChip& operator=(const ServedChip&) = delete;

    // Reads and answers one message.  1: handled; 0: QEMU closed the socket
    // (in the middle of a message too: its end, not a bad message); -1: *error says what was wrong (the message is not
    // answered: the socket cannot be trusted after it).
    int handle(std::string* error);
    // Answers a message already read (tests and handle()).
    bool serve(Message& m, std::string* error);

    int socket() const { return socket_; }
    // The interrupt's resample descriptor (-1 until SET_IRQFD): readable
    // when the guest has ended the interrupt; then call resample().
    int resample_fd() const { return resample_fd_; }
    void resample();

    // Power-on state: the model's reset, COMMAND and the BARs' address bits
    // cleared, then what the machine description gives laid over it.
    void reset();

    sim::PciFunction& function() const { return *f_; }
    const GuestRam& ram() const { return ram_; }

    // --- sim::MachineBus: the model's master cycles reach the guest's RAM ---
    uint32_t mem_read(uint32_t addr, int width) override;
    void mem_write(uint32_t addr, uint32_t value, int width) override;
    sim::Machine& machine() override { return m_; }
    void redecode(sim::PciFunction*) override { decode(); }

private:
    struct Window {
        uint64_t base, size;
        bool mem;
        sim::Region* region;
    };

    uint32_t config_read(uint32_t reg, int len);
    void config_write(uint32_t reg, uint32_t value, int len);
    uint64_t bar_read(uint64_t addr, unsigned size, bool mem);
    void bar_write(uint64_t addr, uint64_t value, unsigned size, bool mem);
    uint32_t region_read(const Window& w, uint64_t addr, int width);
    void region_write(const Window& w, uint64_t addr, uint32_t value, int width);
    const Window* window(uint64_t addr, unsigned size, bool mem) const;
    void decode();
    void irq_follow();
    void signal_irq();
    void note(const char* text);

    int socket_;
    sim::PciFunction* f_;
    sim::Machine& m_;
    int devfn_;
    GuestRam ram_;
    Window windows_[6];
    int nwindows_ = 0;
    int irq_fd_ = -1, resample_fd_ = -1;
    bool level_ = false;
};

}  // namespace board
