// The QEMU command that kavrin-board runs: the user's, with one proxy
// device for each served chip and, unless the command already shares the
// guest's RAM through a memory backend, a shared one added.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace board {

struct ProxySlot {
    int devfn;  // device << 3 | function on the guest's bus 0
    int fd;     // QEMU's end of the socket, as QEMU inherits it
    bool multifunction = false;  // function 0 of a device with more functions served
};

// The id of the memory backend kavrin-board adds.
inline constexpr const char* RAM_BACKEND_ID = "kavrin-ram";

// *out: user[0], the proxy devices, the memory backend where one is added,
// then user[1...].  False with *error (one line) when the command uses a
// served slot itself, names a memory backend that is not shared, or gives
// a RAM size that cannot be read.
bool qemu_command(const std::vector<std::string>& user, const std::vector<ProxySlot>& slots,
                  std::vector<std::string>* out, std::string* error);

// QEMU's -m argument ("512", "1G", "size=2G,maxmem=4G"): the RAM size in
// bytes; a number without a suffix counts MiB.  False when unreadable.
bool qemu_ram_size(const std::string& arg, uint64_t* bytes);

// "DD.F" in hexadecimal, as QEMU's addr= takes it.
std::string slot_text(int devfn);

}  // namespace board
