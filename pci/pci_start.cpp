// Bridge start-up, the selected device, the device registry commands and the
// bridge tools' variables.
#include <cstdio>
#include <cstdlib>

#include "expr/expr.h"
#include "expr/var.h"
#include "kavrin/failure.h"
#include "kavrin/zelkor_ids.h"
#include "pci/pci.h"
#include "shell/options.h"

static uint16_t currdev = 0;
static void* lhbuf = nullptr;
static uint32_t phbuf = 0;
// The host buffer was allocated and its physical address is known.
static uint16_t hbufok = 0;

constexpr uint32_t HOST_BUF_SIZE = 0x10000;

uint16_t InitPci() {
#if KAVRIN_WIN
    // Opening the driver loads it; it reports its own failure.
    if (!vxdOpen()) return 0;
#endif
    pcibios_id id = {};
    if (!pciBiosPresent(&id)) {
        failmsg("InitPciBios() failure initializing PCI BIOS\n");
        return 0;
    }
    if (pciRegisterDevs() == 0) {
        failmsg("RegisterDevs() unable to register any PCI devices\n");
        return 0;
    }
    if (pciDevCount() >= PCI_MAX_DEVS)
        std::printf("InitPci() warning: logical device registry full (%d devices)\n", int(pciDevCount()));

    // The search reads only each device's vendor word; selecting reads four
    // BARs and sets four variables, so only the device chosen is selected.
    // Without a device of the maker the last one stays selected.  A device
    // named on the command line is chosen instead; when none matches, the
    // start-up goes no further and the program ends (pciSelectionStatus).
    uint16_t d = 0;
    if (pciSelectorGiven()) {
        if (!pciFirstSelected(&d)) return 0;
    } else {
        while (d < pciDevCount() && pciReadConfigWord(pciGetSite(d), 0) != VENDOR_ID) ++d;
    }
    // KEPT: without a board of the maker the last device stays selected, as
    // the search has always left it.
    if (d >= pciDevCount()) {
        std::printf("InitPci() could not find device with Zelkor Vendor ID (0x%4.4x)\n", unsigned(VENDOR_ID));
        d = uint16_t(pciDevCount() - 1);
    }
    SelDev(d);

    lhbuf = pmiAllocMem(HOST_BUF_SIZE);
    if (lhbuf) phbuf = pmiGetPhysicalAddress(lhbuf);
    if (!lhbuf || phbuf == NO_PHYS) {
        failmsg("\n  ** WARNING!! InitPci():Memory allocation failed.\n"
                    "  ** Is Windows (or another memory manager) running?\n\n");
        phbuf = 0;
    } else {
        hbufok = 1;
        setvar("hbuf", phbuf);
        if (!quiet_flag) std::printf("Host buffer (hbuf) is at PCI address:0x%8.8lx\n", (unsigned long)phbuf);
    }
    setvar("regbase", 0x30000000);
    setvar("membase", 0x10008000);
    setvar("y", 1);
    setvar("n", 0);
    if (!quiet_flag) ShowDevs();
    std::atexit(AtExit);
    return 1;
}

uint16_t SelDev(uint16_t d) {
    if (d >= pciDevCount()) return 0;
    currdev = d;
    pciDeviceSelected(pciCurrSite());
    setvar("s0", ReadCfgDword(0x18));
    setvar("s1", ReadCfgDword(0x1C));
    setvar("s2", ReadCfgDword(0x20));
    setvar("s3", ReadCfgDword(0x24));
    return 1;
}

pci_site pciCurrSite() { return pciGetSite(currdev); }
uint16_t pciCurrDev() { return currdev; }

void ShowDevs() {
    std::printf("sel logdev bus:dev  VenID:DevID    memRTR   ioRTR  Space0(s0)\n");
    // KEPT: no line end, so the next prompt follows on this line, as before.
    if (pciDevCount() == 0) std::printf("No PCI devices in registry");
    // KEPT: bus:dev shows the site as the build holds it (device << 3 in the
    // DOS build, the plain device number in the Windows build).
    for (uint16_t logdev = 0; logdev < pciDevCount(); ++logdev) {
        pci_site site = pciGetSite(logdev);
        std::printf(" %c    %2d   %02d:0x%2.2x 0x%4.4x:0x%4.4x 0x%8.8lx 0x%4.4x 0x%8.8lx\n",
                    logdev == currdev ? '*' : ' ', int(logdev), int(site.bus), unsigned(site.dev),
                    unsigned(pciReadConfigWord(site, 0x00)), unsigned(pciReadConfigWord(site, 0x02)),
                    (unsigned long)pciReadConfigDword(site, 0x10), unsigned(pciReadConfigWord(site, 0x14)),
                    (unsigned long)pciReadConfigDword(site, 0x18));
    }
}

unsigned char* FindVar(const char* namestr) {
    unsigned char* v = find_var(namestr);
    // KEPT: "eminent" and the warning of a crash that no longer comes, as
    // earlier versions printed it; scripts may match it.
    if (!v) failmsg("FindVar(): variable %s not found.\n\n\t\t(GPF eminent!!!!)\n", namestr);
    return v;
}

void CallAProgrammer(const char* funcstr) {
    failmsg("Call a programmer! Function %s() not yet written\n", funcstr);
}

void AtExit() {
    if (!lhbuf) return;
#if KAVRIN_WIN
    pmiFreeMem(lhbuf);
#else
    // KEPT: no line end, as earlier versions printed it at exit.
    if (!pmiFreeMem(lhbuf)) std::printf("(pci)AtExit():%s: problem freeing hbuf", "pmiFreeMem");
#endif
    lhbuf = nullptr;
    hbufok = 0;
}

void* pciGetHostBuf() { return lhbuf; }
uint32_t pciHostBufPhys() { return phbuf; }
uint16_t pciHaveHostBuf() { return hbufok; }

// KEPT: the selection keeps its number even when the new registry is
// shorter; the register commands then say there is no device.
void regdevs() {
    pciRegisterDevs();
    ShowDevs();
}

void dev() {
    uint32_t value;
    if (!getexpr(&value)) {
        ShowDevs();
        return;
    }
    if (value < pciDevCount())
        SelDev(uint16_t(value));
    else
        // The value is a 32-bit long, as the 16-bit build prints it.
        failmsg("Device %ld not in registry\n", long(int32_t(value)));
}

// KEPT: finddev was never written; it says so and reads no arguments, for
// scripts that name it.
void finddev() { CallAProgrammer("finddev"); }
