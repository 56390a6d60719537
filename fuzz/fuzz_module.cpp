// A driver module file of random bytes through the check the Win32 stand-in
// makes before it hands a module to the dynamic loader: whatever the file
// holds, the check answers without reading outside what it read of it.  The
// loader itself is not run on what passes: past whole headers and segments
// it trusts the file as it trusts every shared library.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz/monitor_harness.h"
#include "platform/win95/internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::init_process();
    const std::string path = fuzz::work_dir() + "/MAPGATE.VXD";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    w95::complete_shared_object(path);
    std::remove(path.c_str());
    return 0;
}
