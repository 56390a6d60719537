// The bridge start-up and exit on the three-board machine: what it reports,
// which variables it defines and in which order, and the host buffer.
#include <string>

#include "expr/var.h"
#include "expr/var_store.h"
#include "platform/dos16m/dos16m_test.h"
#include "shell/scan.h"
#include "tests/pci/chip_fixture.h"

namespace {

std::vector<std::string> var_names() {
    std::vector<std::string> v;
    for (const char* r = var_first(); r; r = var_next(r)) v.push_back(r);
    return v;
}

const char* const NO_BUFFER =
    "\n  ** WARNING!! InitPci():Memory allocation failed.\n  ** Is Windows (or another memory manager) running?\n\n";

class StartUp : public ChipTest {
protected:
    // Runs the start-up with stdout captured; releases the host buffer after.
    std::string init(uint16_t expect_result = 1) {
        testing::internal::CaptureStdout();
        uint16_t r = InitPci();
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(r, expect_result);
        return out;
    }
    void TearDown() override {
        AtExit();
        ChipTest::TearDown();
    }
};

TEST_F(StartUp, HostBufferAndVariables) {
    struct {
        const char* what;
        void (*fault)(sim::Machine&);
        bool buffer;
    } cases[] = {
        {"normal", [](sim::Machine&) {}, true},
        {"paging on", [](sim::Machine&) { dos16m_test::set_paging(true); }, false},
        {"no DOS memory", [](sim::Machine& m) { m.faults().fail_nth_alloc(sim::ALLOC_DOS_MEMORY, 1); }, false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        init_vars();
        dos16m_test::reset();
        c.fault(machine());
        std::string out = init();
        dos16m_test::set_paging(false);
        machine().faults().fail_nth_alloc(sim::ALLOC_DOS_MEMORY, 0);
        std::vector<std::string> order = {"s0", "s1", "s2", "s3", "hbuf", "regbase", "membase", "y", "n"};
        if (c.buffer) {
            ASSERT_NE(pciGetHostBuf(), nullptr);
            uint32_t phys = pmiGetPhysicalAddress(pciGetHostBuf());
            char line[64];
            std::snprintf(line, sizeof line, "Host buffer (hbuf) is at PCI address:0x%8.8x\n", phys);
            EXPECT_NE(out.find(line), std::string::npos) << out;
            EXPECT_EQ(var_value(find_var("hbuf")), phys);
            EXPECT_EQ(out.find("WARNING"), std::string::npos);
        } else {
            EXPECT_NE(out.find(NO_BUFFER), std::string::npos) << out;
            EXPECT_EQ(find_var("hbuf"), nullptr);
            order.erase(order.begin() + 4);
        }
        EXPECT_EQ(var_names(), order);
        EXPECT_EQ(var_value(find_var("regbase")), 0x30000000u);
        EXPECT_EQ(var_value(find_var("membase")), 0x10008000u);
        EXPECT_EQ(var_value(find_var("y")), 1u);
        EXPECT_EQ(var_value(find_var("n")), 0u);
        // The first board of the maker is selected and s0 is its BAR2.
        EXPECT_EQ(pciCurrSite().dev, site(Board::TesselR3).dev);
        EXPECT_EQ(var_value(find_var("s0")), pciReadConfigDword(site(Board::TesselR3), 0x18));
        AtExit();
    }
}

TEST_F(StartUp, NoPciBiosStopsBeforeTheRegistry) {
    init_vars();
    machine().faults().no_pci_bios = true;
    dos16m_test::reset();
    EXPECT_EQ(init(0), "InitPciBios() failure initializing PCI BIOS\n");
    EXPECT_EQ(var_first(), nullptr);
    EXPECT_EQ(pciGetHostBuf(), nullptr);
}

TEST_F(StartUp, FailedReleaseAtExitIsReported) {
    init_vars();
    init();
    dos16m_test::set_freemem_refuses(true);
    testing::internal::CaptureStdout();
    AtExit();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "(pci)AtExit():pmiFreeMem: problem freeing hbuf");
    dos16m_test::set_freemem_refuses(false);
}

}  // namespace

namespace {

// After regdevs on a machine that has lost devices, the selection may lie
// beyond the registry: every register, EEPROM and DMA command says so in one
// line, takes its arguments off the line and makes no port or memory cycle.
TEST_F(StartUp, CommandsRefuseASelectionBeyondTheRegistry) {
    init_vars();
    select(Board::Parvel);
    uint16_t selected = pciCurrDev();
    std::string error;
    auto m = sim::build_machine("ram 32M\ndevice 0:b.0 tesselr3\n", "one board", &error);
    ASSERT_TRUE(m) << error;
    sim::set_machine(std::move(m));
    dos16m_test::reset();
    ASSERT_TRUE(pciBiosPresent(nullptr));
    ASSERT_LT(pciRegisterDevs(), selected + 1u);
    ASSERT_EQ(pciCurrDev(), selected);
    const std::string message = "Device " + std::to_string(selected) + " not in registry\n";
    struct {
        const char* line;
        void (*cmd)();
    } cases[] = {{"4 7", ::pcr}, {"40 1", ::rtr}, {"", ::lcr}, {"104 5", ::ldr}, {"0 0", ::eep},
                 {"", ::re}, {"1000 l 40", ::we}, {"", ::idma}, {"", ::dma}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.line);
        char buf[32];
        std::snprintf(buf, sizeof buf, "%s", c.line);
        cmd_ptr = buf;
        trace();
        testing::internal::CaptureStdout();
        c.cmd();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), message);
        EXPECT_EQ(*skip_white(cmd_ptr), '\0') << "arguments left: " << cmd_ptr;
        for (const sim::Cycle& cy : machine().trace()) {
            // Configuration mechanism #1 is all the PCI BIOS may use.
            bool config = cy.space == sim::Space::Io && cy.addr >= 0xCF8 && cy.addr < 0xD00;
            EXPECT_TRUE(config) << (cy.space == sim::Space::Io ? "port " : "memory ") << std::hex << cy.addr;
        }
        machine().trace_on(false);
    }
}

}  // namespace
