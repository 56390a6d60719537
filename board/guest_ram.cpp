// Mapping the guest's RAM regions.
#include "board/guest_ram.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace board {

void GuestRam::clear() {
    for (int i = 0; i < count_; ++i)
        if (map_[i]) munmap(map_[i], map_len_[i]);
    count_ = 0;
}

bool GuestRam::sync(Message& m, std::string* error) {
    clear();
    // Region i: address at 8 * i, size at 64 + 8 * i, file offset at
    // 128 + 8 * i; one descriptor for each region named.
    bool ok = true;
    for (int i = 0; i < m.nfds; ++i) {
        const uint64_t gpa = m.u64(8 * size_t(i)), size = m.u64(64 + 8 * size_t(i));
        const uint64_t offset = m.u64(128 + 8 * size_t(i));
        if (size == 0 || !ok) continue;
        // A mapping past the file's end faults (SIGBUS) at the first DMA
        // cycle that reaches it: such a region is refused here instead.
        struct stat st;
        if (fstat(m.fds[i], &st) != 0 || offset > uint64_t(st.st_size) ||
            size > uint64_t(st.st_size) - offset) {
            char where[96];
            std::snprintf(where, sizeof where, "%#llx (%#llx bytes at offset %#llx)",
                          (unsigned long long)gpa, (unsigned long long)size,
                          (unsigned long long)offset);
            *error = std::string("the guest's RAM at ") + where + " is not within its descriptor";
            ok = false;
            continue;
        }
        const long page = sysconf(_SC_PAGESIZE);
        const uint64_t lead = offset % uint64_t(page);
        void* p = mmap(nullptr, size_t(size + lead), PROT_READ | PROT_WRITE, MAP_SHARED, m.fds[i],
                       off_t(offset - lead));
        if (p == MAP_FAILED) {
            char where[64];
            std::snprintf(where, sizeof where, "%#llx (%#llx bytes)", (unsigned long long)gpa,
                          (unsigned long long)size);
            *error = std::string("cannot map the guest's RAM at ") + where + ": " +
                     std::strerror(errno);
            ok = false;
            continue;
        }
        map_[count_] = p;
        map_len_[count_] = size_t(size + lead);
        ranges_[count_] = Range{gpa, size, static_cast<unsigned char*>(p) + lead};
        ++count_;
    }
    m.close_fds();
    if (!ok) clear();
    return ok;
}

}  // namespace board
