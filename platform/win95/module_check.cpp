// Whether a driver module is a complete shared object for this machine
// before it is handed to the dynamic loader: the loader maps the file and
// trusts its headers, so a file cut short (a copy that broke off, a full
// disk) would fault inside it, ending the program with nothing said.  Such
// a module is no driver at all.
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/win95/internal.h"

namespace {

// Reads len bytes at off exactly.
bool read_at(int fd, void* buf, size_t len, uint64_t off) {
    auto* p = static_cast<char*>(buf);
    while (len > 0) {
        ssize_t n = pread(fd, p, len, off_t(off));
        if (n <= 0) return false;
        p += n;
        len -= size_t(n);
        off += uint64_t(n);
    }
    return true;
}

// A table of count entries of entry bytes at off lies inside the file.
bool inside(uint64_t off, uint64_t count, uint64_t entry, uint64_t size) {
    return off <= size && count <= (size - off) / (entry ? entry : 1);
}

// The identification and machine of this program's own executable: a module
// must match them to be loaded into it.
bool own_header(ElfW(Ehdr)* own) {
    int fd = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = read_at(fd, own, sizeof *own, 0);
    close(fd);
    return ok;
}

bool check(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    uint64_t size = uint64_t(st.st_size);
    ElfW(Ehdr) eh, own;
    if (size < sizeof eh || !read_at(fd, &eh, sizeof eh, 0) || !own_header(&own)) return false;
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != own.e_ident[EI_CLASS] ||
        eh.e_ident[EI_DATA] != own.e_ident[EI_DATA] || eh.e_ident[EI_VERSION] != EV_CURRENT ||
        eh.e_type != ET_DYN || eh.e_machine != own.e_machine || eh.e_ehsize != sizeof eh)
        return false;
    if (eh.e_phentsize != sizeof(ElfW(Phdr)) || eh.e_phnum == 0 ||
        !inside(eh.e_phoff, eh.e_phnum, eh.e_phentsize, size))
        return false;
    // The section headers sit at the end of the file: a file cut anywhere
    // loses them.
    if (eh.e_shnum != 0 &&
        (eh.e_shentsize != sizeof(ElfW(Shdr)) || !inside(eh.e_shoff, eh.e_shnum, eh.e_shentsize, size)))
        return false;
    std::vector<ElfW(Phdr)> ph(eh.e_phnum);
    if (!read_at(fd, ph.data(), ph.size() * sizeof ph[0], eh.e_phoff)) return false;
    bool loads = false, dynamic = false;
    for (const ElfW(Phdr)& p : ph) {
        if (p.p_type != PT_LOAD && p.p_type != PT_DYNAMIC) continue;
        if (!inside(p.p_offset, 1, p.p_filesz, size) || p.p_filesz > p.p_memsz) return false;
        loads |= p.p_type == PT_LOAD;
        dynamic |= p.p_type == PT_DYNAMIC;
    }
    return loads && dynamic;
}

}  // namespace

namespace w95 {

bool complete_shared_object(const std::string& path) {
    // Without waiting: a FIFO at the name would hold the open until some
    // program wrote to it; it is then refused as no regular file.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = check(fd);
    close(fd);
    return ok;
}

}  // namespace w95
