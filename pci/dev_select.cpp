// The command line's device selectors (-s, -d) and the start-up's search
// for the first registered device that matches them.
#include <cstdio>
#include <cstring>

#include "kavrin/build.h"
#include "kavrin/program.h"
#include "pci/pci.h"
#include "pci/select_option.h"

namespace {

constexpr long ANY = -1;

// A field as lspci takes it: empty or "*" for any value, else hexadecimal
// digits up to max.  The text runs from s for n characters.
bool parse_field(const char* s, size_t n, long max, long* out) {
    if (n == 0 || (n == 1 && *s == '*')) {
        *out = ANY;
        return true;
    }
    long v = 0;
    for (size_t i = 0; i < n; ++i) {
        int16_t h = -1;
        char c = s[i];
        if (c >= '0' && c <= '9') h = int16_t(c - '0');
        else if (c >= 'a' && c <= 'f') h = int16_t(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') h = int16_t(c - 'A' + 10);
        if (h < 0) return false;
        v = v * 16 + h;
        if (v > max) return false;
    }
    *out = v;
    return true;
}

struct slot_selector {
    bool given;
    long domain, bus, dev, fn;
    char text[64];
};
struct id_selector {
    bool given;
    long vendor, device;
    char text[64];
};

slot_selector slot = {};
id_selector ids = {};
// The start-up found a device that matches.
bool matched = false;

int bad(const char* option, const char* text, const char* why) {
    std::fprintf(stderr, "%s: %s %s: %s\n", this_program.name, option, text, why);
    return 2;
}

void keep_text(char (&to)[64], const char* text) {
    std::snprintf(to, sizeof to, "%s", text);
}

// The site's bus, device and function as lspci numbers them.  The Windows
// registry's site holds the plain device number (function 0 only); the
// others hold device << 3 | function, as the PCI BIOS does.  Every
// registered site lies in domain 0.
void site_address(pci_site site, long* bus, long* dev, long* fn) {
    *bus = long(site.bus);
#if KAVRIN_WIN
    *dev = long(site.dev);
    *fn = 0;
#else
    *dev = long(site.dev >> 3);
    *fn = long(site.dev & 7);
#endif
}

bool field_matches(long want, long have) { return want == ANY || want == have; }

bool slot_matches(pci_site site) {
    if (!slot.given) return true;
    long bus, dev, fn;
    site_address(site, &bus, &dev, &fn);
    return field_matches(slot.domain, 0) && field_matches(slot.bus, bus) && field_matches(slot.dev, dev) &&
           field_matches(slot.fn, fn);
}

// Reads the identifiers only when they decide: one configuration cycle
// each, and none for a site the slot selector has already passed over.
bool ids_match(pci_site site) {
    if (!ids.given) return true;
    if (ids.vendor != ANY && long(pciReadConfigWord(site, 0x00)) != ids.vendor) return false;
    if (ids.device != ANY && long(pciReadConfigWord(site, 0x02)) != ids.device) return false;
    return true;
}

}  // namespace

int pciSlotSelector(const char* text) {
    const size_t len = std::strlen(text);
    const char* dot = std::strchr(text, '.');
    const size_t addr_len = dot ? size_t(dot - text) : len;
    slot_selector s = {};
    s.given = true;
    s.domain = s.bus = s.dev = s.fn = ANY;
    if (dot && !parse_field(dot + 1, len - addr_len - 1, 7, &s.fn))
        return bad("-s", text, "bad function number (0 to 7)");
    // DOMAIN:BUS:DEV, BUS:DEV or DEV, each part possibly empty.
    const char* colon1 = static_cast<const char*>(std::memchr(text, ':', addr_len));
    const char* colon2 =
        colon1 ? static_cast<const char*>(std::memchr(colon1 + 1, ':', addr_len - size_t(colon1 + 1 - text))) : nullptr;
    if (colon2 && std::memchr(colon2 + 1, ':', addr_len - size_t(colon2 + 1 - text)))
        return bad("-s", text, "too many ':' (the form is [[[[DOMAIN]:]BUS]:][DEV][.[FN]])");
    const char* dev_at = colon2 ? colon2 + 1 : colon1 ? colon1 + 1 : text;
    if (!parse_field(dev_at, addr_len - size_t(dev_at - text), 0x1f, &s.dev))
        return bad("-s", text, "bad device number (0 to 1f)");
    if (colon2) {
        if (!parse_field(text, size_t(colon1 - text), 0xffff, &s.domain))
            return bad("-s", text, "bad domain number (0 to ffff)");
        if (!parse_field(colon1 + 1, size_t(colon2 - colon1 - 1), 0xff, &s.bus))
            return bad("-s", text, "bad bus number (0 to ff)");
    } else if (colon1 && !parse_field(text, size_t(colon1 - text), 0xff, &s.bus)) {
        return bad("-s", text, "bad bus number (0 to ff)");
    }
    keep_text(s.text, text);
    slot = s;
    return -1;
}

int pciIdSelector(const char* text) {
    const char* colon = std::strchr(text, ':');
    if (!colon || std::strchr(colon + 1, ':'))
        return bad("-d", text, "the form is [VENDOR]:[DEVICE]");
    id_selector s = {};
    s.given = true;
    if (!parse_field(text, size_t(colon - text), 0xffff, &s.vendor))
        return bad("-d", text, "bad vendor ID (0 to ffff)");
    if (!parse_field(colon + 1, std::strlen(colon + 1), 0xffff, &s.device))
        return bad("-d", text, "bad device ID (0 to ffff)");
    keep_text(s.text, text);
    ids = s;
    return -1;
}

uint16_t pciSelectorGiven() { return (slot.given || ids.given) ? 1 : 0; }

uint16_t pciFirstSelected(uint16_t* d) {
    for (uint16_t i = 0; i < pciDevCount(); ++i) {
        pci_site site = pciGetSite(i);
        if (slot_matches(site) && ids_match(site)) {
            *d = i;
            matched = true;
            return 1;
        }
    }
    return 0;
}

int pciSelectionStatus() {
    if (!pciSelectorGiven() || matched) return -1;
    std::fflush(stdout);
    std::fprintf(stderr, "%s: no registered PCI device matches %s%s%s%s%s\n", this_program.name,
                 slot.given ? "-s " : "", slot.given ? slot.text : "", slot.given && ids.given ? " and " : "",
                 ids.given ? "-d " : "", ids.given ? ids.text : "");
    return 1;
}
