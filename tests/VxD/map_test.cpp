// Map and unmap: page counts, the window onto the physical bytes, the
// buffer checks, and the failure paths that must give everything back.
#include <cstring>

#include "tests/VxD/driver_fixture.h"

namespace vxdtest {
namespace {

struct count_case {
    uint32_t phys, size, pages;
};

// The count is one more than needed when the range ends on a page boundary.
TEST_F(Driver, MapCountsPagesFromTheRangesFirstAndOnePastLastByte) {
    const count_case cases[] = {
        {0x100000, 1, 1},      {0x100FFF, 1, 2},      {0x100FFF, 2, 2},
        {0x100000, 0x1000, 2}, {0x100000, 0xFFF, 1},  {0x100800, 0x1000, 2},
        {0x100001, 0x2FFF, 4}, {0x100000, 0x10000, 17}, {0x7FF000, 0xFFF, 1},
    };
    for (const auto& c : cases) {
        map_packet rec;
        rec.phys = c.phys;
        rec.size = c.size;
        ASSERT_EQ(map(&rec), 0u) << std::hex << c.phys << " " << c.size;
        EXPECT_EQ(rec.npages, c.pages) << std::hex << c.phys << " " << c.size;
        EXPECT_EQ(rec.status, 0u);
        EXPECT_EQ(rec.inuse, 0u);  // the client's word
        EXPECT_EQ(vmm::usage().locked_pages, c.pages);
        ASSERT_EQ(unmap(&rec), 0u);
        EXPECT_EQ(rec.status, 0u);
        EXPECT_EQ(vmm::usage(), vmm::Usage{});
    }
}

// The window keeps the low 12 bits, reaches the very bytes at the physical
// address with user write access, and is gone after the unmap.
TEST_F(Driver, WindowReachesThePhysicalBytesUntilUnmapped) {
    uint8_t* ram = machine_->ram_host(0);
    map_packet rec;
    rec.phys = 0x123FFE;
    rec.size = 8;  // across a page boundary
    ASSERT_EQ(map(&rec), 0u);
    EXPECT_EQ(rec.lin & 0xFFF, 0xFFEu);
    EXPECT_GE(rec.lin, 0xC0000000u);  // the system arena
    std::memcpy(ram + 0x123FFE, "\x11\x22\x33\x44\x55\x66\x77\x88", 8);
    EXPECT_EQ(vmm::lin_read(rec.lin, 1), 0x11u);
    EXPECT_EQ(vmm::lin_read(rec.lin + 2, 4), 0x66554433u);
    vmm::lin_write(rec.lin + 7, 0xAB, 1);
    EXPECT_EQ(ram[0x124005], 0xAB);

    machine_->trace_on(true);
    vmm::lin_read(rec.lin + 4, 4);
    ASSERT_EQ(machine_->trace().size(), 1u);  // one cycle at the physical address
    EXPECT_EQ(machine_->trace()[0].addr, 0x124002u);
    EXPECT_EQ(machine_->trace()[0].width, 4);
    machine_->trace_on(false);

    ASSERT_EQ(unmap(&rec), 0u);
    static uint32_t faulted;
    faulted = 0;
    vmm::set_page_fault_handler([](uint32_t lin, int, bool) { faulted = lin; });
    vmm::lin_read(rec.lin, 1);
    vmm::set_page_fault_handler(nullptr);
    EXPECT_EQ(faulted, rec.lin);
}

TEST_F(Driver, TwoLiveWindowsOntoOnePageAreSeparateMappings) {
    map_packet a, b;
    a.phys = b.phys = 0x200010;
    a.size = b.size = 4;
    ASSERT_EQ(map(&a), 0u);
    ASSERT_EQ(map(&b), 0u);
    EXPECT_NE(a.lin, b.lin);
    vmm::lin_write(a.lin, 0xCAFEF00D, 4);
    EXPECT_EQ(vmm::lin_read(b.lin, 4), 0xCAFEF00Du);
    ASSERT_EQ(unmap(&a), 0u);
    EXPECT_EQ(vmm::lin_read(b.lin, 4), 0xCAFEF00Du);
    ASSERT_EQ(unmap(&b), 0u);
    EXPECT_EQ(vmm::usage(), vmm::Usage{});
}

// Ranges whose pages would reach past 4 GiB, among them those whose end
// wraps in 32 bits (which would give a page count of 0 or a huge one).
TEST_F(Driver, MapRefusesRangesPastThePhysicalSpace) {
    const std::pair<uint32_t, uint32_t> cases[] = {
        {0xFFFFF000, 0x1000}, {0xFFFFFFFF, 1}, {0x00001000, 0xFFFFFFFF},
        {0xFFFFF000, 0xFFFFFFFF}, {0x80000000, 0x80000000},
    };
    for (auto [phys, size] : cases) {
        map_packet rec;
        rec.lin = 0x5555;
        rec.phys = phys;
        rec.size = size;
        EXPECT_EQ(map(&rec), INVALID_PARAMETER) << std::hex << phys << " " << size;
        EXPECT_EQ(rec.lin, 0x5555u);
        EXPECT_EQ(rec.status, 2u);  // ZelkorERR_BADPARM
    }
    EXPECT_EQ(vmm::usage(), vmm::Usage{});
    EXPECT_NE(log_text().find("Zelkor_Map phys:ffffffff size:00000001 past the physical space\n"),
              std::string::npos);
}

TEST_F(Driver, MapOfTheLastPhysicalPageFits) {
    // 0xFFFFF000 + 0xFFF ends on the last byte: one page, the top one, which
    // reads open bus.
    map_packet rec;
    rec.phys = 0xFFFFF000;
    rec.size = 0xFFF;
    ASSERT_EQ(map(&rec), 0u);
    EXPECT_EQ(rec.npages, 1u);
    EXPECT_EQ(vmm::lin_read(rec.lin + 0xFFC, 4), 0xFFFFFFFFu);
    EXPECT_EQ(unmap(&rec), 0u);
}

TEST_F(Driver, MapAndUnmapRefuseShortOrMissingBuffersWithoutTouchingThem) {
    for (uint32_t len : {0u, 16u, 23u}) {
        map_packet rec;
        rec.phys = 0x100000;
        rec.size = 16;
        map_packet before = rec;
        EXPECT_EQ(request(MAPGATE_REQ_MAP, &rec, len), INVALID_PARAMETER);
        EXPECT_EQ(std::memcmp(&rec, &before, sizeof rec), 0);
        EXPECT_EQ(request(MAPGATE_REQ_UNMAP, &rec, len), INVALID_PARAMETER);
        EXPECT_EQ(std::memcmp(&rec, &before, sizeof rec), 0);
    }
    EXPECT_EQ(request(MAPGATE_REQ_MAP, nullptr, 24), INVALID_PARAMETER);
    EXPECT_EQ(request(MAPGATE_REQ_UNMAP, nullptr, 24), INVALID_PARAMETER);
    EXPECT_EQ(vmm::usage(), vmm::Usage{});
}

TEST_F(Driver, UnmapWithShortBufferPrintsItsDebugLine) {
    map_packet rec;
    ASSERT_EQ(request(MAPGATE_REQ_UNMAP, &rec, 16), INVALID_PARAMETER);
    EXPECT_EQ(rec.status, 1u);
    char line[128];
    std::snprintf(line, sizeof line, "Zelkor_Unmap p->lpvInBuffer:%8.8x p->cbInBuffer:%8.8x\n",
                  unsigned(reinterpret_cast<uintptr_t>(&rec)), 16u);
    EXPECT_NE(log_text().find(line), std::string::npos) << log_text();
}

// A service that fails at any step of the map: 87, the window's field left
// alone, and nothing reserved, committed or locked afterwards.
TEST_F(Driver, MapFailureInAnyServiceGivesEverythingBack) {
    const std::pair<vmm::Service, const char*> cases[] = {
        {vmm::Service::PageReserve, "_PageReserve failed\n"},
        {vmm::Service::PageCommitPhys, "_PageCommitPhys failed\n"},
        {vmm::Service::LinPageLock, "_LinPageLock failed\n"},
    };
    map_packet live;  // a window that stays, so that "nothing" is measured against it
    live.phys = 0x300000;
    live.size = 0x100;
    ASSERT_EQ(map(&live), 0u);
    vmm::Usage before = vmm::usage();
    for (auto [service, line] : cases) {
        vmm::fail_service(service, 1);
        map_packet rec;
        rec.lin = 0x7777;
        rec.phys = 0x400123;
        rec.size = 0x3000;
        EXPECT_EQ(map(&rec), INVALID_PARAMETER) << line;
        EXPECT_EQ(rec.lin, 0x7777u);
        EXPECT_NE(rec.status, 0u);
        EXPECT_EQ(vmm::usage(), before) << line;
        EXPECT_NE(log_text().find(line), std::string::npos) << line;
        // The next map works again.
        ASSERT_EQ(map(&rec), 0u);
        ASSERT_EQ(unmap(&rec), 0u);
    }
    ASSERT_EQ(unmap(&live), 0u);
    EXPECT_EQ(vmm::usage(), vmm::Usage{});
}

TEST_F(Driver, UnmapFailuresLeaveStatusFiveAndTheWindowReleasableLater) {
    const std::pair<vmm::Service, const char*> cases[] = {
        {vmm::Service::LinPageUnLock, "_LinPageUnlock failed\n"},
        {vmm::Service::PageFree, "_PageFree failed\n"},
    };
    for (auto [service, line] : cases) {
        map_packet rec;
        rec.phys = 0x500000;
        rec.size = 0x1800;
        ASSERT_EQ(map(&rec), 0u);
        vmm::Usage mapped = vmm::usage();
        vmm::fail_service(service, 1);
        rec.status = 1;
        EXPECT_EQ(unmap(&rec), INVALID_PARAMETER) << line;
        EXPECT_EQ(rec.status, 5u) << line;
        EXPECT_NE(log_text().find(line), std::string::npos) << line;
        // The window is still whole, and a second release frees it.
        EXPECT_EQ(vmm::usage(), mapped) << line;
        EXPECT_EQ(unmap(&rec), 0u) << line;
        EXPECT_EQ(rec.status, 0u);
        EXPECT_EQ(vmm::usage(), vmm::Usage{}) << line;
    }
}

TEST_F(Driver, UnmapOfARecordThatDescribesNoMappingFails) {
    map_packet rec;
    rec.lin = 0xC0400000;
    rec.npages = 1;
    EXPECT_EQ(unmap(&rec), INVALID_PARAMETER);
    EXPECT_EQ(rec.status, 5u);
    rec.npages = 0xFFFFFFFF;  // a count that would run off the linear space
    EXPECT_EQ(unmap(&rec), INVALID_PARAMETER);
    EXPECT_EQ(vmm::usage(), vmm::Usage{});
}

}  // namespace
}  // namespace vxdtest
