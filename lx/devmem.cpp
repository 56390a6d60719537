// The route of last resort for a window: /dev/mem, which reaches every
// physical address the kernel lets it (low RAM, ranges outside any BAR, a
// window that crosses a BAR's end).  Opened once, with O_SYNC so that the
// kernel maps uncached; a refused open is kept and said again by every
// command that needs the device.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <linux/capability.h>

#include "lx/lx.h"

namespace {

enum class devmem_state { unopened, open, refused };
devmem_state state = devmem_state::unopened;
int devmem_fd = -1;
int devmem_err = 0;  // why the open was refused
// A regular file standing in for /dev/mem has an end; mapping past it would
// fault at the first access instead of reading open bus.
bool devmem_is_file = false;
uint64_t devmem_file_size = 0;

// A new mapping covers the 64 KiB-aligned stretch around the window when
// the kernel allows it, so that neighbouring windows find it.
constexpr uint64_t CHUNK = 0x10000;

// "window at 0x...", and what the window has to do with the BARs when it
// touches one: that names the driver or the BAR's end behind a refusal.
void refuse_window(uint64_t phys, uint64_t len, lx_refusal_key key, int err, const char* why) {
    char what[300], note[300], reason[700];
    std::snprintf(what, sizeof what, "%s: window at 0x%8.8llx", lx_devmem_path(), (unsigned long long)phys);
    lx_bar_note(phys, len, note, sizeof note);
    if (note[0] == '\0')
        std::snprintf(reason, sizeof reason, "%s", why ? why : "");
    else if (why == nullptr)
        std::snprintf(reason, sizeof reason, "%s", note);
    else
        std::snprintf(reason, sizeof reason, "%s; %s", note, why);
    lx_refuse(key, what, err, CAP_SYS_RAWIO, reason[0] ? reason : nullptr);
}

const char* open_refusal_reason() {
    return devmem_err == ENOENT ? "no such device: a kernel without CONFIG_DEVMEM?" : nullptr;
}

bool open_devmem(uint64_t phys, uint64_t len) {
    if (state == devmem_state::unopened) {
        int fd = open(lx_devmem_path(), O_RDWR | O_SYNC | O_CLOEXEC);
        if (fd < 0) {
            devmem_err = errno;
            state = devmem_state::refused;
        } else {
            struct stat st{};
            if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
                devmem_is_file = true;
                devmem_file_size = uint64_t(st.st_size);
            }
            devmem_fd = fd;
            state = devmem_state::open;
        }
    }
    if (state == devmem_state::open) return true;
    // A window that touches a BAR says which; any other names the device.
    char note[300];
    if (lx_bar_note(phys, len, note, sizeof note)[0] != '\0') {
        refuse_window(phys, len, LX_REFUSE_DEVMEM_MAP, devmem_err, open_refusal_reason());
    } else {
        char what[300];
        std::snprintf(what, sizeof what, "%s: physical memory", lx_devmem_path());
        lx_refuse(LX_REFUSE_DEVMEM_OPEN, what, devmem_err, CAP_SYS_RAWIO, open_refusal_reason());
    }
    return false;
}

uint8_t* map_devmem(uint64_t first, uint64_t len) {
    void* m = mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_SHARED, devmem_fd, off_t(first));
    return m == MAP_FAILED ? nullptr : static_cast<uint8_t*>(m);
}

}  // namespace

lx_route_answer lx_devmem_route(uint64_t phys, uint64_t len, lx_mapping* out) {
    if (!open_devmem(phys, len)) return LX_ROUTE_REFUSED;
    if (devmem_is_file && phys + len > devmem_file_size) {
        refuse_window(phys, len, LX_REFUSE_DEVMEM_MAP, ENXIO, "beyond the end of the file standing in for it");
        return LX_ROUTE_REFUSED;
    }
    const uint64_t page = uint64_t(sysconf(_SC_PAGESIZE));
    const uint64_t first = phys & ~(page - 1);
    const uint64_t end = (phys + len + page - 1) & ~(page - 1);
    // The wider stretch may take in RAM or a range a driver holds, which a
    // strict kernel refuses: then only the pages asked.
    uint64_t wide_first = first & ~(CHUNK - 1);
    uint64_t wide_end = (end + CHUNK - 1) & ~(CHUNK - 1);
    if (devmem_is_file && wide_end > devmem_file_size) wide_end = (devmem_file_size + page - 1) & ~(page - 1);
    uint8_t* m = nullptr;
    if (wide_end >= end && (wide_first != first || wide_end != end)) m = map_devmem(wide_first, wide_end - wide_first);
    if (m == nullptr) {
        wide_first = first;
        wide_end = end;
        m = map_devmem(first, end - first);
    }
    if (m == nullptr) {
        // Where the window touches a BAR, the note says more than this.
        int err = errno;
        char note[300];
        bool bar = lx_bar_note(phys, len, note, sizeof note)[0] != '\0';
        refuse_window(phys, len, LX_REFUSE_DEVMEM_MAP, err,
                      bar ? nullptr
                          : "the kernel keeps RAM and ranges a driver holds out of /dev/mem "
                            "(CONFIG_STRICT_DEVMEM, CONFIG_IO_STRICT_DEVMEM)");
        return LX_ROUTE_REFUSED;
    }
    *out = lx_mapping{m, wide_first, wide_end - wide_first};
    return LX_ROUTE_MAPPED;
}

#if KAVRIN_TEST_HOOKS
// Tests: back to the start (lx_reset_for_test).
void lx_devmem_reset() {
    if (devmem_fd >= 0) close(devmem_fd);
    devmem_fd = -1;
    devmem_err = 0;
    devmem_is_file = false;
    devmem_file_size = 0;
    state = devmem_state::unopened;
}
#endif
