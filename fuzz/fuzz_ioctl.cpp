// Random requests to the memory-access driver through DeviceIoControl, as a
// program would send them: any code, packets of random contents, and buffers
// that are either absent or valid for exactly the length stated.  Each input
// runs on a fresh simulated PC with the driver loaded afresh; a map whose
// answer names a linear address may be followed by an unmap of that record.
#include <dlfcn.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/monitor_harness.h"
#include "platform/sim/sim.h"
#include "platform/win95/win95.h"

namespace {

// Reads the input from the front; past its end every read gives 0.
struct reader {
    const uint8_t* p;
    size_t left;
    uint32_t take(int bytes) {
        uint32_t v = 0;
        for (int i = 0; i < bytes && left > 0; ++i, --left) v |= uint32_t(*p++) << (8 * i);
        return v;
    }
};

const uint32_t CODES[] = {0x8000, 0x8001, 0x8002, 0x8003, 0x8004};

// The stand-in loads the module at each open and unloads it at the last
// close.  libFuzzer keeps pointers to the module's coverage counters, so the
// module is pinned once: the stand-in's unload then leaves it mapped.  The
// path is the one the stand-in uses (KAVRIN_VXD_DIR, or beside the program).
void pin_driver_module() {
    static bool done = false;
    if (done) return;
    done = true;
    std::string dir;
    if (const char* d = std::getenv("KAVRIN_VXD_DIR")) {
        dir = d;
    } else {
        char self[4096];
        ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        dir = n > 0 ? std::string(self, size_t(n)) : "./x";
        dir = dir.substr(0, dir.rfind('/'));
    }
    if (dlopen((dir + "/MAPGATE.VXD").c_str(), RTLD_NOW | RTLD_NODELETE) == nullptr) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::init_process();
    pin_driver_module();
    sim::set_machine(sim::build_default_machine());
    HANDLE h = CreateFileA("\\\\.\\MAPGATE.VXD", 0, 0, nullptr, 0, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) std::abort();  // the driver module must be there
    reader in{data, size};
    std::vector<uint8_t> last_map;  // the last map packet that came back
    for (int request = 0; request < 16 && in.left > 0; ++request) {
        uint32_t how = in.take(1);
        uint32_t code = (how & 0x80) ? in.take(4) : CODES[how % 5];
        bool has_in = how & 0x08, has_out = how & 0x10;
        uint32_t in_len = in.take(1) % 40, out_len = in.take(1) % 40;
        // The in buffer: the last map's record again (for an unmap), or
        // bytes of the input; each buffer is a heap block of exactly its
        // stated length, so any access beyond it is caught.
        std::vector<uint8_t> bytes;
        if ((how & 0x20) && !last_map.empty()) bytes = last_map;
        else
            for (uint32_t i = 0; i < in_len; ++i) bytes.push_back(uint8_t(in.take(1)));
        uint8_t* inbuf = nullptr;
        if (has_in && !bytes.empty()) {
            inbuf = static_cast<uint8_t*>(std::malloc(bytes.size()));
            std::memcpy(inbuf, bytes.data(), bytes.size());
        }
        uint8_t* outbuf = has_out && out_len ? static_cast<uint8_t*>(std::malloc(out_len)) : nullptr;
        if (outbuf) std::memset(outbuf, 0xA5, out_len);
        DWORD returned = 0;
        DeviceIoControl(h, code, inbuf, inbuf ? DWORD(bytes.size()) : 0, outbuf, outbuf ? out_len : 0,
                        (how & 0x40) ? nullptr : &returned, nullptr);
        if (code == 0x8001 && inbuf) last_map.assign(inbuf, inbuf + bytes.size());
        std::free(inbuf);
        std::free(outbuf);
    }
    CloseHandle(h);
    return 0;
}
