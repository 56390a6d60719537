// The memory BARs of every PCI function the kernel lists (registered or
// not, any domain), read from each function's sysfs resource file, and the
// route that serves a window lying wholly inside one through the function's
// resourceN file: the kernel maps it uncached, it needs no /dev/mem (a kernel
// without CONFIG_DEVMEM still has it) and no STRICT_DEVMEM exception.
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "lx/lx.h"

namespace {

// Lines 0 to 5 of the resource file are the BARs; the expansion ROM and a
// bridge's windows follow.
constexpr int BARS = 6;
// A new mapping covers the 64 KiB-aligned stretch around the window, within
// the BAR, so that neighbouring windows find it.
constexpr uint64_t CHUNK = 0x10000;

std::vector<lx_bar> bars;
bool bars_read = false;

void read_function(const char* name) {
    lx_resource lines[BARS];
    lx_read_resources(name, lines, BARS);
    for (int index = 0; index < BARS; ++index) {
        const lx_resource& r = lines[index];
        // An unplaced BAR must not claim low memory from /dev/mem.
        if ((r.flags & IORESOURCE_MEM) == 0 || (r.flags & (IORESOURCE_UNSET | IORESOURCE_DISABLED)) != 0 ||
            r.end <= r.start)
            continue;
        lx_bar b{};
        std::snprintf(b.function, sizeof b.function, "%s", name);
        b.index = index;
        b.start = r.start;
        b.end = r.end;
        b.flags = r.flags;
        bars.push_back(b);
    }
}

void read_bars() {
    bars.clear();
    bars_read = true;
    DIR* d = opendir(lx_devices_dir().c_str());
    if (d == nullptr) return;
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.' && std::strlen(e->d_name) < sizeof(lx_bar{}.function)) read_function(e->d_name);
    closedir(d);
    // By address, so that a window across two BARs names the lower one.
    std::sort(bars.begin(), bars.end(), [](const lx_bar& x, const lx_bar& y) { return x.start < y.start; });
}

bool inside(const lx_bar& b, uint64_t phys, uint64_t len) { return phys >= b.start && phys + len - 1 <= b.end; }
bool touches(const lx_bar& b, uint64_t phys, uint64_t len) { return phys <= b.end && phys + len - 1 >= b.start; }

// Why the kernel refused to map a BAR for the program.  With
// CONFIG_IO_STRICT_DEVMEM a range that a driver has claimed is off limits
// (EINVAL), to the resource file as to /dev/mem.
const char* resource_refusal(const lx_bar& b, int err, char* buf, size_t len) {
    if (err != EINVAL) return nullptr;
    std::string driver = lx_link_name(lx_function_dir(b.function) + "/driver");
    if (!driver.empty())
        std::snprintf(buf, len,
                      "driver %s holds the range: unbind it, or boot with iomem=relaxed "
                      "(CONFIG_IO_STRICT_DEVMEM)",
                      driver.c_str());
    else
        std::snprintf(buf, len, "the kernel keeps the range for a driver (CONFIG_IO_STRICT_DEVMEM)");
    return buf;
}

void refuse(const lx_bar& b, uint64_t phys, int err) {
    char what[200], why[200];
    std::snprintf(what, sizeof what, "%s resource%d: window at 0x%8.8" PRIx64, b.function, b.index, phys);
    lx_refuse(LX_REFUSE_RESOURCE, what, err, -1, resource_refusal(b, err, why, sizeof why));
}

}  // namespace

void lx_read_resources(const char* function, lx_resource* out, int count) {
    std::fill(out, out + count, lx_resource{});
    std::string path = lx_function_dir(function) + "/resource";
    FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr) return;
    char line[160];
    for (int i = 0; i < count && std::fgets(line, sizeof line, f) != nullptr; ++i) {
        unsigned long long start = 0, end = 0, flags = 0;
        if (std::sscanf(line, "%llx %llx %llx", &start, &end, &flags) != 3) break;
        out[i] = lx_resource{start, end, flags};
    }
    std::fclose(f);
}

const lx_bar* lx_memory_bars(size_t* count) {
    if (!bars_read) read_bars();
    *count = bars.size();
    return bars.data();
}

void lx_bars_changed() { bars_read = false; }

const char* lx_bar_note(uint64_t phys, uint64_t len, char* buf, size_t n) {
    if (n == 0) return buf;
    buf[0] = '\0';
    size_t count = 0;
    const lx_bar* all = lx_memory_bars(&count);
    for (size_t i = 0; i < count; ++i) {
        const lx_bar& b = all[i];
        if (!touches(b, phys, len)) continue;
        std::string driver;
        if (!inside(b, phys, len))
            std::snprintf(buf, n, "the window crosses an end of BAR%d of %s (0x%" PRIx64 "-0x%" PRIx64 ")",
                          b.index, b.function, b.start, b.end);
        else if (!(driver = lx_link_name(lx_function_dir(b.function) + "/driver")).empty())
            std::snprintf(buf, n, "inside BAR%d of %s, which driver %s holds", b.index, b.function,
                          driver.c_str());
        else
            continue;
        return buf;
    }
    return buf;
}

lx_route_answer lx_resource_route(uint64_t phys, uint64_t len, lx_mapping* out) {
    size_t count = 0;
    const lx_bar* all = lx_memory_bars(&count);
    const lx_bar* b = nullptr;
    for (size_t i = 0; i < count && b == nullptr; ++i)
        if (inside(all[i], phys, len)) b = &all[i];
    if (b == nullptr) return LX_ROUTE_PASS;

    std::string path = lx_function_dir(b->function) + "/resource" + std::to_string(b->index);
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        // No file for this BAR (an older kernel): /dev/mem may still serve it.
        if (errno == ENOENT) return LX_ROUTE_PASS;
        refuse(*b, phys, errno);
        return LX_ROUTE_REFUSED;
    }
    // Offset 0 of the file is the page that holds the BAR's first byte; the
    // kernel lets the program map as many pages as the BAR has bytes.
    const uint64_t page = uint64_t(sysconf(_SC_PAGESIZE));
    const uint64_t file_first = b->start & ~(page - 1);
    const uint64_t size = b->end - b->start + 1;
    const uint64_t file_end = file_first + ((size + page - 1) & ~(page - 1));
    const uint64_t first = phys & ~(page - 1);
    const uint64_t end = (phys + len + page - 1) & ~(page - 1);
    uint64_t wide_first = first & ~(CHUNK - 1), wide_end = (end + CHUNK - 1) & ~(CHUNK - 1);
    if (wide_first < file_first) wide_first = file_first;
    if (wide_end > file_end) wide_end = file_end;
    if (end > wide_end) wide_end = end;
    void* m = mmap(nullptr, wide_end - wide_first, PROT_READ | PROT_WRITE, MAP_SHARED, fd,
                   off_t(wide_first - file_first));
    int err = errno;
    close(fd);
    if (m == MAP_FAILED) {
        refuse(*b, phys, err);
        return LX_ROUTE_REFUSED;
    }
    *out = lx_mapping{static_cast<uint8_t*>(m), wide_first, wide_end - wide_first};
    return LX_ROUTE_MAPPED;
}

#if KAVRIN_TEST_HOOKS
// Tests: back to the start (lx_reset_for_test).
void lx_resources_reset() {
    bars.clear();
    bars_read = false;
}
#endif
