// Reading the user's QEMU command and adding what the boards need.
#include "board/qemu_command.h"

#include <cstdio>
#include <cstdlib>
#include <map>

namespace board {

namespace {

// "-name" or "--name": the option's name; "" for an argument that is none.
std::string option_name(const std::string& a) {
    // A lone "-" is too short and "--" leaves an empty name, so neither counts as an option.
    if (a.size() < 2 || a[0] != '-') return "";
    return a[1] == '-' ? a.substr(2) : a.substr(1);
}

// QEMU's options that take no argument, among those a guest's command line
// is likely to hold; every other option is taken to take one, so that its
// argument is never read as an option.
bool takes_no_argument(const std::string& name) {
    // The names stand without dashes, as option_name() returns them. A flag missing here makes
    // qemu_command() take the next word for its argument and step over it, so a -device right
    // after it would go unchecked.
    static const char* const flags[] = {
        "nographic", "no-reboot", "no-shutdown", "enable-kvm", "S", "snapshot", "no-hpet",
        "no-acpi", "daemonize", "no-user-config", "nodefaults", "full-screen", "version", "help",
        "no-fd-bootchk", "no-quit", "s", "only-migratable", "preconfig", "win2k-hack"};
    for (const char* f : flags)
        if (name == f) return true;
    return false;
}

// The key=value parts of an option's argument ("type,key=value,...");
// a part without '=' goes in under "" (a device's or an object's type).
std::map<std::string, std::string> parts(const std::string& arg) {
    // "memory-backend-memfd,id=ram,share=on" gives "" = memory-backend-memfd, id = ram and share =
    // on.
    std::map<std::string, std::string> kv;
    size_t start = 0;
    // The <= lets an empty argument through once, as one empty part. After the last part start is
    // size + 1, which ends the loop.
    while (start <= arg.size()) {
        size_t end = arg.find(',', start);
        if (end == std::string::npos) end = arg.size();
        const std::string p = arg.substr(start, end - start);
        const size_t eq = p.find('=');
        if (eq == std::string::npos) {
            // The first bare part is the type; later ones are dropped.
            if (!kv.count("")) kv[""] = p;
        } else {
            // The split is at the first '=', so a value may hold more of them. A repeated key
            // keeps its last value.
            kv[p.substr(0, eq)] = p.substr(eq + 1);
        }
        start = end + 1;
    }
    return kv;
}

// Reads hexadecimal "DD" or "DD.F", function 0 when none is given: "1f.3" is 31 << 3 | 3 = 251,
// "5" is 40. *devfn is written only on success.
bool parse_devfn(const std::string& text, int* devfn) {
    char* end;
    const unsigned long dev = std::strtoul(text.c_str(), &end, 16);
    unsigned long fn = 0;
    if (end == text.c_str()) return false;
    if (*end == '.') {
        const char* f = end + 1;
        fn = std::strtoul(f, &end, 16);
        if (end == f) return false;
    }
    // Five bits of device and three of function are all a devfn holds; text left after the number
    // is refused too.
    if (*end != '\0' || dev > 31 || fn > 7) return false;
    *devfn = int(dev << 3 | fn);
    return true;
}

// A missing or unknown value is neither on nor off, so that qemu_command() can let the backend's
// type decide.
bool is_on(const std::string& v) { return v == "on" || v == "yes" || v == "true" || v == "y"; }
bool is_off(const std::string& v) { return v == "off" || v == "no" || v == "false" || v == "n"; }

}  // namespace

// The reverse of parse_devfn(): 251 gives "1f.3". Two digits, a dot and one digit fit the buffer
// for every devfn from 0 to 255.
std::string slot_text(int devfn) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02x.%x", unsigned(devfn >> 3), unsigned(devfn & 7));
    return buf;
}

// Takes size= when there is one, else the bare part, so "512" and "size=2G,maxmem=4G" go the same
// way. *bytes is written only on success.
bool qemu_ram_size(const std::string& arg, uint64_t* bytes) {
    std::string v = arg;
    const auto kv = parts(arg);
    if (kv.count("size"))
        v = kv.at("size");
    else if (kv.count(""))
        v = kv.at("");
    else
        return false;
    char* end;
    const unsigned long long n = std::strtoull(v.c_str(), &end, 10);
    if (end == v.c_str()) return false;
    int shift = 20;  // no suffix: MiB
    // Each suffix becomes a shift: "512" is 512 << 20 = 536870912 bytes, "1G" is 1 << 30.
    switch (*end) {
        case '\0': break;
        case 'k': case 'K': shift = 10; ++end; break;
        case 'm': case 'M': shift = 20; ++end; break;
        case 'g': case 'G': shift = 30; ++end; break;
        case 't': case 'T': shift = 40; ++end; break;
        case 'b': case 'B': shift = 0; ++end; break;
        default: return false;
    }
    // "2GB" reads as "2G".
    if (*end == 'B' || *end == 'b') ++end;
    // The last test keeps the shift below from losing high bits: with G, n may be at most 2^34 -
    // 1.
    if (*end != '\0' || n == 0 || n > (~0ull >> shift)) return false;
    *bytes = uint64_t(n) << shift;
    return true;
}

bool qemu_command(const std::vector<std::string>& user, const std::vector<ProxySlot>& slots,
                  std::vector<std::string>* out, std::string* error) {
    // 128M is the size used when the command has no -m.
    std::string ram_arg = "128M", backend;
    bool numa = false;
    // Collected in the loop and looked up only after it, since -object may come before or after
    // the -machine that names it.
    std::map<std::string, std::map<std::string, std::string>> objects;  // by id
    for (size_t i = 1; i < user.size(); ++i) {
        const std::string name = option_name(user[i]);
        // Skips words that are no option, flags, and an option that ends the command without its
        // argument.
        if (name.empty() || takes_no_argument(name) || i + 1 >= user.size()) continue;
        // Moving i on here keeps the argument from being read as an option itself.
        const std::string& arg = user[++i];
        const auto kv = parts(arg);
        if (name == "device" && kv.count("addr")) {
            // Only bus 0 matters, since the boards sit there: the same addr= behind a bridge is
            // another slot. No bus= is taken as bus 0.
            const bool bus0 = !kv.count("bus") || kv.at("bus") == "pci.0" || kv.at("bus") == "pcie.0";
            int devfn;
            // An address that cannot be parsed is no clash; the argument still goes on to QEMU as
            // given.
            if (!bus0 || !parse_devfn(kv.at("addr"), &devfn)) continue;
            // Device and function must both match: addr=5 is devfn 40 and clashes with a board at
            // 05.0, while addr=5.1 is 41 and does not.
            for (const ProxySlot& s : slots)
                if (s.devfn == devfn) {
                    *error = "the QEMU command puts a device at slot " + slot_text(devfn) +
                             " (-device " + arg + "), where a board sits: move it elsewhere";
                    return false;
                }
        } else if (name == "m") {
            // As with the backend below, the last one given counts.
            ram_arg = arg;
        } else if ((name == "machine" || name == "M") && kv.count("memory-backend")) {
            backend = kv.at("memory-backend");
        } else if (name == "object" && kv.count("id")) {
            objects[kv.at("id")] = kv;
        } else if (name == "numa") {
            numa = true;
        }
    }

    const std::string shared_hint =
        "-object memory-backend-memfd,id=ram,size=SIZE,share=on -machine memory-backend=ram";
    // A backend the user names is kept as it is, so it has to be shared already; nothing is added
    // for it.
    if (!backend.empty()) {
        auto it = objects.find(backend);
        if (it == objects.end()) {
            *error = "the guest's memory backend '" + backend +
                     "' is not among the command's -object options, so whether the boards can "
                     "reach the guest's RAM is unknown: give it as " + shared_hint;
            return false;
        }
        const auto& o = it->second;
        const std::string type = o.count("") ? o.at("") : "";
        const std::string share = o.count("share") ? o.at("share") : "";
        // A memfd backend is shared unless told otherwise; a file one only
        // when told.
        const bool shared = (type == "memory-backend-memfd" && !is_off(share)) ||
                            (type == "memory-backend-file" && is_on(share));
        // Other types, memory-backend-ram among them, are refused here whatever their share= says.
        if (!shared) {
            *error = "the guest's memory backend '" + backend +
                     "' is not shared, and the boards' DMA needs the guest's RAM: give it as " +
                     shared_hint;
            return false;
        }
    } else if (numa) {
        *error = "with -numa the guest's RAM comes from its nodes' backends, which kavrin-board "
                 "cannot add: give each node's memdev a backend with share=on";
        return false;
    }

    // From here on *out is being filled, and an unreadable RAM size can still fail below: after
    // false its content must not be used.
    out->clear();
    out->push_back(user.empty() ? std::string() : user[0]);
    // A board at devfn 40 with descriptor 7 gives "x-pci-proxy-dev,id=kavrin-05.0,fd=7,addr=05.0".
    // The number must mean the same open socket inside QEMU, so the descriptor has to survive
    // exec.
    for (const ProxySlot& s : slots) {
        out->push_back("-device");
        out->push_back("x-pci-proxy-dev,id=kavrin-" + slot_text(s.devfn) + ",fd=" +
                       std::to_string(s.fd) + ",addr=" + slot_text(s.devfn) +
                       (s.multifunction ? ",multifunction=on" : ""));
    }
    // With no backend named, the guest's RAM is put in a shared memfd. Its size has to equal that
    // of -m, which is why the argument is parsed and written out in bytes.
    if (backend.empty()) {
        uint64_t bytes;
        if (!qemu_ram_size(ram_arg, &bytes)) {
            *error = "cannot read the guest's RAM size in '-m " + ram_arg + "'";
            return false;
        }
        out->push_back("-object");
        out->push_back(std::string("memory-backend-memfd,id=") + RAM_BACKEND_ID +
                       ",size=" + std::to_string(bytes) + ",share=on");
        out->push_back("-machine");
        out->push_back(std::string("memory-backend=") + RAM_BACKEND_ID);
    }
    // The user's own arguments follow unchanged and in order, -m included.
    for (size_t i = 1; i < user.size(); ++i) out->push_back(user[i]);
    return true;
}

}  // namespace board
