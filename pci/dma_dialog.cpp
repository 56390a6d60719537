// Interactive DMA programming: the prompts of idma, the descriptor chain it
// builds in PCI or local memory, and dma, which starts the stored transfer.
#include <cstdio>

#include "expr/expr.h"
#include "expr/var.h"
#include "kavrin/failure.h"
#include "pci/pci.h"
#include "shell/cmdlin.h"
#include "shell/scan.h"

static uint16_t dmaChan = 0;
static uint32_t dmaMode = 0x1C3;
static descrblk dmaDescrBlk = {0, 0x10008000, 0x1000, 0};

// A descriptor that the dialog edits in place: the module's settings in
// program memory, or a descriptor in PCI or local memory reached through a
// window, one 32-bit cycle per field read or written.
struct descr_ref {
    descrblk* blk;  // program memory, or null
    far_ptr win;    // the window onto descriptor memory when blk is null
};

enum : uint32_t { F_PCIADDR = 0, F_LOCADDR = 4, F_COUNT = 8, F_DESCR = 12 };

static uint32_t* DescrField(descrblk* b, uint32_t field) {
    switch (field) {
    case F_PCIADDR: return &b->PciAddr;
    case F_LOCADDR: return &b->LocAddr;
    case F_COUNT: return &b->Count;
    default: return &b->Descr;
    }
}

static uint32_t DescrGet(const descr_ref& d, uint32_t field) {
    return d.blk ? *DescrField(d.blk, field) : pmiRead32(d.win + field);
}

static void DescrSet(const descr_ref& d, uint32_t field, uint32_t val) {
    if (d.blk)
        *DescrField(d.blk, field) = val;
    else
        pmiWrite32(d.win + field, val);
}

uint16_t InterGetExpr(const char* prompt, uint32_t* val, uint16_t digits) {
    if (digits == 0)
        std::printf("%45s (current:%s)", prompt, *val ? "y" : "n");
    else if (digits == 1)
        std::printf("%45s (current:%1.1lx)", prompt, (unsigned long)*val);
    else
        std::printf("%45s (current:0x%*.*lx)", prompt, int(digits), int(digits), (unsigned long)*val);
    std::fflush(stdout);
    char line[256] = {};
    getcmd(line);
    // Ctrl+C then ENTER cancels; the shell clears the flag after the command.
    if (cntrlCFlag) return 0;
    // The end of the input is no ENTER: an answer that never came cancels.
    if (input_ended()) {
        answer_never_came("idma cancelled, no DMA started");
        return 0;
    }
    // An empty line leaves *val as it was: ENTER accepts the current value.
    char* saved = cmd_ptr;
    cmd_ptr = line;
    getexpr(val);
    cmd_ptr = saved;
    return 1;
}

// Edits one descriptor field by field, so that what was answered before a
// cancel stays in place.
static uint16_t GetDmaArgs(const descr_ref& d) {
    uint32_t descr = DescrGet(d, F_DESCR);
    uint32_t tolocal = (descr & DESCR_LOCAL_TO_PCI) ? 1 : 0;
    if (!InterGetExpr("Local to PCI (y or n)?", &tolocal, 0)) return 0;
    descr &= ~DESCR_LOCAL_TO_PCI;
    if (tolocal) descr |= DESCR_LOCAL_TO_PCI;
    DescrSet(d, F_DESCR, descr);

    static const struct {
        const char* prompt;
        uint32_t field;
    } steps[] = {{"PCI Address (hbuf)?", F_PCIADDR}, {"Local Address?", F_LOCADDR}, {"Count?", F_COUNT}};
    for (const auto& s : steps) {
        uint32_t v = DescrGet(d, s.field);
        if (!InterGetExpr(s.prompt, &v, 8)) return 0;
        DescrSet(d, s.field, v);
    }
    return 1;
}

// A 16-byte window onto a descriptor: PCI memory directly, local memory
// through local space 0 (which needs BAR2).  Null after a message when it
// cannot be made; nothing is then read or written there.
static far_ptr MapDescr(bool inpci, uint32_t addr, loc* l) {
    far_ptr w = null_far_ptr();
    if (inpci)
        w = pmiMapPhysToProtPtr(addr, 16);
    else if (NeedMemBase())
        w = devGetLocPtr(pciCurrSite(), addr, 16, l);
    else
        return w;
    if (is_null(w)) failmsg("Cannot map descriptor at %c 0x%8.8lx\n", inpci ? 'P' : 'L', (unsigned long)addr);
    return w;
}

static void FreeDescr(bool inpci, far_ptr w, loc* l) {
    if (inpci)
        pmiFreeDesc(w);
    else
        devFreeLocPtr(pciCurrSite(), l);
}

// Each level keeps its descriptor's window open while the deeper levels run
// and releases it after them, so the remaps of local space 0 unwind in
// reverse order.  A level never touches its descriptor once a deeper level
// has begun: a deeper local window moves space 0 under it.
static uint16_t BuildChain(const descr_ref& prev, uint32_t PciAddr, uint32_t LocAddr) {
    uint32_t descr = DescrGet(prev, F_DESCR);
    uint32_t inpci = descr & DESCR_NEXT_IN_PCI;
    // KEPT: the prompt says "TesselSD:" on every chip, as earlier versions asked it.
    if (!InterGetExpr("TesselSD: Descriptor in PCI space (y or n)?", &inpci, 0)) return 0;
    descr &= ~DESCR_NEXT_IN_PCI;
    if (inpci) descr |= DESCR_NEXT_IN_PCI;
    DescrSet(prev, F_DESCR, descr);

    uint32_t addr = inpci ? PciAddr : LocAddr;
    if (!InterGetExpr("Descriptor address?", &addr, 8)) return 0;
    addr &= DESCR_ADDR_MASK;
    // The link is complete before the new descriptor's window is made.
    descr = (descr & 0xF) | addr;
    DescrSet(prev, F_DESCR, descr);

    loc l = {};
    far_ptr w = MapDescr(inpci != 0, addr, &l);
    if (is_null(w)) return 0;
    if (inpci)
        PciAddr = addr + 16;
    else
        LocAddr = addr + 16;
    descr_ref cur = {nullptr, w};

    uint16_t result = 0;
    uint32_t nd;
    uint32_t end;
    if (GetDmaArgs(cur)) {
        nd = DescrGet(cur, F_DESCR);
        end = (nd & DESCR_END_OF_CHAIN) ? 1 : 0;
        if (InterGetExpr("End of chain (y or n)?", &end, 0)) {
            nd &= ~DESCR_END_OF_CHAIN;
            if (end) nd |= DESCR_END_OF_CHAIN;
            DescrSet(cur, F_DESCR, nd);
            result = end ? 1 : BuildChain(cur, PciAddr, LocAddr);
        }
    }
    FreeDescr(inpci != 0, w, &l);
    return result;
}

// A chain in memory may never set its end bit (or loop back on itself):
// the listing stops at a descriptor already shown or after this many.
constexpr int MAX_CHAIN_SHOWN = 64;

static void ShowChainAt(uint32_t link, uint32_t* shown, int depth) {
    bool inpci = (link & DESCR_NEXT_IN_PCI) != 0;
    uint32_t addr = link & DESCR_ADDR_MASK;
    std::printf("        %c  0x%8.8lx:  ", inpci ? 'P' : 'L', (unsigned long)addr);
    for (int i = 0; i < depth; ++i) {
        if (shown[i] == (addr | (inpci ? 1u : 0u))) {
            std::printf("(already shown: the chain does not end)\n");
            return;
        }
    }
    if (depth == MAX_CHAIN_SHOWN) {
        std::printf("(%d descriptors shown: the chain does not end)\n", MAX_CHAIN_SHOWN);
        return;
    }
    loc l = {};
    far_ptr w = MapDescr(inpci, addr, &l);
    if (is_null(w)) return;
    shown[depth] = addr | (inpci ? 1u : 0u);
    descr_ref cur = {nullptr, w};
    uint32_t pciaddr = DescrGet(cur, F_PCIADDR);
    uint32_t locaddr = DescrGet(cur, F_LOCADDR);
    uint32_t descr = DescrGet(cur, F_DESCR);
    // KEPT: the count is not shown, as the chain listing has always been laid out.
    std::printf("0x%8.8lx %s 0x%8.8lx\n", (unsigned long)pciaddr, (descr & DESCR_LOCAL_TO_PCI) ? "<--" : "-->",
                (unsigned long)locaddr);
    if (!(descr & DESCR_END_OF_CHAIN)) ShowChainAt(descr, shown, depth + 1);
    FreeDescr(inpci, w, &l);
}

static void ShowChain(const descr_ref& prev) {
    uint32_t shown[MAX_CHAIN_SHOWN];
    ShowChainAt(DescrGet(prev, F_DESCR), shown, 0);
}

// Programs and starts the transfer that dmaDescrBlk and dmaMode describe.
static void start_dma() {
    if (!NeedIoBase()) return;
    if (IsTesselSD()) {
        devTesselSdDma(pciCurrSite(), dmaMode, dmaDescrBlk);
        return;
    }
    if (!NeedMemBase()) return;
    unsigned char* rb = FindVar("regbase");
    if (!rb) return;
    devTesselR3Dma(pciCurrSite(), var_value(rb), dmaChan, dmaMode, dmaDescrBlk);
}

void idma() {
    pciDmaStarting(pciCurrSite());
    if (!NeedIoBase()) return;
    uint16_t sd = IsTesselSD();
    // The TesselR3's DMA registers are reached through local space 0.
    if (!sd && !NeedMemBase()) return;
    descr_ref head = {&dmaDescrBlk, null_far_ptr()};

    uint32_t chan = (sd || dmaChan) ? 1 : 0;
    if (!InterGetExpr("Tessel: DMA Channel (0 or 1)?", &chan, 1)) return;
    dmaChan = chan ? 1 : 0;

    uint32_t chained = (dmaMode & DMA_MODE_CHAINED) ? 1 : 0;
    if (!InterGetExpr("Chained mode (y or n)?", &chained, 0)) return;
    dmaMode &= ~DMA_MODE_CHAINED;
    if (chained) {
        dmaMode |= DMA_MODE_CHAINED;
        unsigned char* mb = FindVar("membase");
        if (!mb) return;
        if (!BuildChain(head, pciHostBufPhys(), var_value(mb))) return;
        std::printf("\nChain: P/L Descr Addr         PCI  Dir  Loc\n");
        ShowChain(head);
        std::printf("\n");
    } else {
        if (sd) {
            dmaDescrBlk.PciAddr = ReadRtrDword(0x98);
            dmaDescrBlk.LocAddr = ReadRtrDword(0x9C);
            dmaDescrBlk.Count = ReadRtrDword(0xA0);
        } else {
            if (!FindVar("regbase")) return;
            uint16_t regs = TesselR3DmaChanRegs(dmaChan);
            dmaDescrBlk.PciAddr = ReadDmaDword(uint16_t(regs + 0x4));
            dmaDescrBlk.LocAddr = ReadDmaDword(uint16_t(regs + 0x8));
            dmaDescrBlk.Count = ReadDmaDword(uint16_t(regs + 0xC));
        }
        if (!GetDmaArgs(head)) return;
    }
    uint32_t go = 1;
    if (InterGetExpr("Program and start (y or n)?", &go, 0) && go) start_dma();
}

void dma() {
    pciDmaStarting(pciCurrSite());
    start_dma();
}
