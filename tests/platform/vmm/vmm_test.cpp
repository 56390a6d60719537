// The VMM stand-in under the driver: ring-3 access through the page tables,
// page faults, program memory, and the failure switches of the environment.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tests/VxD/driver_fixture.h"

namespace vxdtest {
namespace {

struct fault {
    uint32_t linear;
    int width;
    bool write;
};
fault last_fault;
int faults;

void record_fault(uint32_t linear, int width, bool write) {
    last_fault = {linear, width, write};
    ++faults;
}

class Vmm : public Driver {
protected:
    void SetUp() override {
        Driver::SetUp();
        faults = 0;
        vmm::set_page_fault_handler(record_fault);
    }
    void TearDown() override {
        vmm::set_page_fault_handler(nullptr);
        Driver::TearDown();
    }
    const vmm::Services& svc = vmm::services();
};

// Two linear pages onto physical pages that are not adjacent: an access
// across them cannot be one cycle, so it is one cycle per byte.
TEST_F(Vmm, AccessAcrossNonAdjacentPagesIsOneCyclePerByte) {
    uint32_t base = svc.PageReserve(vmm::PR_SYSTEM, 2, vmm::PR_FIXED);
    ASSERT_NE(base, 0xFFFFFFFFu);
    const uint32_t user = vmm::PC_USER | vmm::PC_WRITEABLE;
    ASSERT_TRUE(svc.PageCommitPhys(base >> 12, 1, 0x300, user));
    ASSERT_TRUE(svc.PageCommitPhys((base >> 12) + 1, 1, 0x100, user));
    std::memcpy(machine_->ram_host(0x300FFE), "\x01\x02", 2);
    std::memcpy(machine_->ram_host(0x100000), "\x03\x04", 2);
    machine_->trace_on(true);
    EXPECT_EQ(vmm::lin_read(base + 0xFFE, 4), 0x04030201u);
    machine_->trace_on(false);
    ASSERT_EQ(machine_->trace().size(), 4u);
    const uint32_t addrs[] = {0x300FFE, 0x300FFF, 0x100000, 0x100001};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(machine_->trace()[i].addr, addrs[i]);
        EXPECT_EQ(machine_->trace()[i].width, 1);
    }
    EXPECT_EQ(faults, 0);
    EXPECT_TRUE(svc.PageFree(base, 0));
}

TEST_F(Vmm, PagesTheProgramMayNotTouchFault) {
    uint32_t base = svc.PageReserve(vmm::PR_SYSTEM, 3, vmm::PR_FIXED);
    ASSERT_TRUE(svc.PageCommitPhys(base >> 12, 1, 0x200, vmm::PC_WRITEABLE));  // supervisor
    ASSERT_TRUE(svc.PageCommitPhys((base >> 12) + 1, 1, 0x201, vmm::PC_USER));  // read-only
    machine_->trace_on(true);
    struct {
        uint32_t lin;
        bool write;
    } cases[] = {{base + 8, false}, {base + 0x1008, true}, {base + 0x2008, false}, {0, false}};
    for (const auto& c : cases) {
        faults = 0;
        if (c.write)
            vmm::lin_write(c.lin, 1, 2);
        else
            EXPECT_EQ(vmm::lin_read(c.lin, 2), 0xFFFFFFFFu);
        EXPECT_EQ(faults, 1) << std::hex << c.lin;
        EXPECT_EQ(last_fault.linear, c.lin);
        EXPECT_EQ(last_fault.write, c.write);
    }
    // The read-only page can be read, and a word running into the
    // uncommitted page faults at that page without a cycle.
    faults = 0;
    EXPECT_EQ(vmm::lin_read(base + 0x1008, 1) & ~0xFFu, 0u);
    size_t cycles = machine_->trace().size();
    vmm::lin_read(base + 0x1FFE, 4);
    EXPECT_EQ(faults, 1);
    EXPECT_EQ(last_fault.linear, base + 0x2000);
    EXPECT_EQ(machine_->trace().size(), cycles);
    machine_->trace_on(false);
    EXPECT_EQ(cycles, 1u);
}

TEST(VmmDeath, PageFaultIsReportedAndEndsTheProgram) {
    EXPECT_DEATH(vmm::lin_read(0x00001000, 4), "page fault: load of 4 byte\\(s\\) at linear 00001000");
}

TEST_F(Vmm, ProgramMemoryHasLinearAddressesUntilFreed) {
    uint32_t lin = 0;
    auto* p = static_cast<uint8_t*>(vmm::alloc_program_memory(100, &lin));
    ASSERT_TRUE(p);
    EXPECT_LT(lin, 0x80000000u);  // the private arena
    EXPECT_EQ(lin & 0xFFF, machine_->host_to_phys(p) & 0xFFF);
    vmm::lin_write(lin + 99, 0x42, 1);
    EXPECT_EQ(p[99], 0x42);
    EXPECT_EQ(vmm::linear_of(p + 99), lin + 99);
    int local = 0;
    EXPECT_EQ(vmm::linear_of(&local), 0u);  // not program memory
    EXPECT_TRUE(vmm::free_program_memory(p));
    EXPECT_FALSE(vmm::free_program_memory(p));
    EXPECT_EQ(vmm::linear_of(p), 0u);
    vmm::lin_read(lin, 1);
    EXPECT_EQ(faults, 1);
    EXPECT_EQ(vmm::usage(), vmm::Usage{});
}

TEST_F(Vmm, EnvironmentNamesServicesThatFail) {
    setenv("KAVRIN_VMM_FAIL", "_PageFree,_PageReserve@2,_NoSuchService", 1);
    vmm::reset();
    unsetenv("KAVRIN_VMM_FAIL");
    uint32_t a = svc.PageReserve(vmm::PR_SYSTEM, 1, 0);
    EXPECT_NE(a, 0xFFFFFFFFu);
    EXPECT_EQ(svc.PageReserve(vmm::PR_SYSTEM, 1, 0), 0xFFFFFFFFu);
    uint32_t c = svc.PageReserve(vmm::PR_SYSTEM, 1, 0);
    EXPECT_NE(c, 0xFFFFFFFFu);
    EXPECT_FALSE(svc.PageFree(a, 0));
    EXPECT_FALSE(svc.PageFree(c, 0));
    EXPECT_TRUE(vmm::fail_service_named("_PageFree", 0));
    EXPECT_FALSE(vmm::fail_service_named("PageFree", 0));
    EXPECT_TRUE(svc.PageFree(a, 0));
    EXPECT_TRUE(svc.PageFree(c, 0));
    vmm::reset();  // the environment is read again: nothing fails now
    EXPECT_NE(svc.PageReserve(vmm::PR_SYSTEM, 1, 0), 0xFFFFFFFFu);
}

// Reservations go to the lowest place where the page before, their pages
// and the guard page after are free, however earlier ones were made and
// freed: checked against that rule written plainly, over a long run of
// reservations of one to four pages and releases in a scrambled order, in
// the two arenas the driver can name that hold nothing else.
TEST_F(Vmm, ReservationsTakeTheLowestPlaceThatFits) {
    struct arena {
        uint32_t code, first, end;  // pages [first, end)
    };
    const arena arenas[] = {{vmm::PR_SYSTEM, 0xC0000, 0xFFC00}, {vmm::PR_SHARED, 0x80000, 0xC0000}};
    for (const arena& a : arenas) {
        std::vector<bool> taken(a.end - a.first + 1);  // from the page before the arena
        auto owned = [&](uint32_t page) { return bool(taken[page - (a.first - 1)]); };
        auto lowest_fit = [&](uint32_t n) {
            for (uint32_t p = a.first; a.end - p >= n; ++p) {
                const uint32_t last = a.end - p > n ? p + n : a.end - 1;
                bool free = true;
                for (uint32_t q = p - 1; q <= last && free; ++q) free = !owned(q);
                if (free) return p;
            }
            return 0u;
        };
        struct live {
            uint32_t page, n;
        };
        std::vector<live> held;
        uint32_t seed = 12345;
        auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 16; };
        for (int step = 0; step < 4000; ++step) {
            if (held.size() < 24 && (held.empty() || next() % 3 != 0)) {
                const uint32_t n = 1 + next() % 4;
                const uint32_t want = lowest_fit(n);
                const uint32_t got = svc.PageReserve(a.code, n, vmm::PR_FIXED);
                ASSERT_EQ(got, want << 12) << "step " << step << ", " << n << " page(s)";
                for (uint32_t i = 0; i < n; ++i) taken[want + i - (a.first - 1)] = true;
                held.push_back({want, n});
            } else {
                const size_t k = next() % held.size();
                ASSERT_TRUE(svc.PageFree(held[k].page << 12, 0)) << "step " << step;
                const live r = held[k];
                for (uint32_t i = 0; i < r.n; ++i) taken[r.page + i - (a.first - 1)] = false;
                held.erase(held.begin() + std::ptrdiff_t(k));
            }
        }
        for (const live& r : held) ASSERT_TRUE(svc.PageFree(r.page << 12, 0));
    }
    EXPECT_EQ(vmm::usage().reservations, 0u);
}

TEST_F(Vmm, AnotherMachineStartsWithAnEmptySpace) {
    map_packet rec;
    rec.phys = 0x100000;
    rec.size = 16;
    ASSERT_EQ(map(&rec), 0u);
    EXPECT_EQ(vmm::usage().reservations, 1u);
    std::string error;
    sim::set_machine(sim::build_machine("ram 4M\n", "other", &error));
    EXPECT_EQ(vmm::usage(), vmm::Usage{});
}

}  // namespace
}  // namespace vxdtest
