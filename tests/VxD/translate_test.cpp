// Translation of linear addresses: driver windows and program memory, and
// the cases that must fail with status 6.
#include <cstring>

#include "tests/VxD/driver_fixture.h"

namespace vxdtest {
namespace {

class Translate : public Driver {
protected:
    uint32_t translate(uint32_t lin, map_packet* pkt) {
        *pkt = map_packet{};
        pkt->lin = lin;
        pkt->phys = 0xDEADBEEF;
        return request(MAPGATE_REQ_LINTOPHYS, pkt, sizeof *pkt);
    }
};

TEST_F(Translate, WindowAddressesGiveTheirPhysicalBytes) {
    map_packet win;
    win.phys = 0x2345F0;
    win.size = 0x2000;
    ASSERT_EQ(map(&win), 0u);
    for (uint32_t off : {0u, 0x10u, 0x7FFu, 0x1A10u}) {
        map_packet t;
        ASSERT_EQ(translate(win.lin + off, &t), 0u);
        EXPECT_EQ(t.phys, win.phys + off) << std::hex << off;
        EXPECT_EQ(t.status, 0u);
        EXPECT_EQ(t.size | t.npages | t.inuse, 0u);  // offsets 8 to 19 unused
    }
    ASSERT_EQ(unmap(&win), 0u);
}

TEST_F(Translate, ProgramMemoryGivesThePhysicalAddressOfItsBytes) {
    uint32_t lin = 0;
    auto* block = static_cast<uint8_t*>(vmm::alloc_program_memory(0x10000, &lin));
    ASSERT_TRUE(block);
    EXPECT_EQ(vmm::linear_of(block + 0x1234), lin + 0x1234);
    map_packet t;
    ASSERT_EQ(translate(vmm::linear_of(block + 0x1234), &t), 0u);
    EXPECT_EQ(t.phys, machine_->host_to_phys(block + 0x1234));
    // What a window onto that physical address reads is the program's byte.
    block[0x1234] = 0x5C;
    map_packet win;
    win.phys = t.phys;
    win.size = 1;
    ASSERT_EQ(map(&win), 0u);
    EXPECT_EQ(vmm::lin_read(win.lin, 1), 0x5Cu);
    ASSERT_EQ(unmap(&win), 0u);
}

// A page that holds no mapping has no physical address: status 6, not the
// page frame bits of an empty entry.
TEST_F(Translate, UnmappedPageFailsWithStatusSix) {
    for (uint32_t lin : {0u, 0x00001234u, 0xC0000010u, 0xFFFFFFFFu}) {
        map_packet t;
        EXPECT_EQ(translate(lin, &t), INVALID_PARAMETER) << std::hex << lin;
        EXPECT_EQ(t.status, 6u);
        EXPECT_EQ(t.phys, 0xDEADBEEFu);
    }
    EXPECT_NE(log_text().find("Zelkor_LinToPhys lin:00001234 page not present\n"),
              std::string::npos);
}

TEST_F(Translate, FailingPageTableCopyLeavesStatusSixAndItsLine) {
    map_packet win;
    win.phys = 0x100000;
    win.size = 4;
    ASSERT_EQ(map(&win), 0u);
    vmm::fail_service(vmm::Service::CopyPageTable, -1);
    map_packet t;
    EXPECT_EQ(translate(win.lin, &t), INVALID_PARAMETER);
    EXPECT_EQ(t.status, 6u);
    EXPECT_EQ(t.phys, 0xDEADBEEFu);
    EXPECT_NE(log_text().find("_CopyPageTable failed\n"), std::string::npos);
    vmm::fail_service(vmm::Service::CopyPageTable, 0);
    EXPECT_EQ(translate(win.lin, &t), 0u);
    ASSERT_EQ(unmap(&win), 0u);
}

TEST_F(Translate, ShortBufferPrintsItsLineAndTouchesNothing) {
    map_packet t;
    t.lin = 0xC0000000;
    map_packet before = t;
    EXPECT_EQ(request(MAPGATE_REQ_LINTOPHYS, &t, 20), INVALID_PARAMETER);
    EXPECT_EQ(std::memcmp(&t, &before, sizeof t), 0);
    char line[128];
    std::snprintf(line, sizeof line, "Zelkor_LinToPhys p->lpvInBuffer:%8.8x p->cbInBuffer:%8.8x\n",
                  unsigned(reinterpret_cast<uintptr_t>(&t)), 20u);
    EXPECT_NE(log_text().find(line), std::string::npos) << log_text();
    EXPECT_EQ(request(MAPGATE_REQ_LINTOPHYS, nullptr, 24), INVALID_PARAMETER);
    EXPECT_NE(log_text().find("Zelkor_LinToPhys p->lpvInBuffer:00000000 p->cbInBuffer:00000018\n"),
              std::string::npos);
}

}  // namespace
}  // namespace vxdtest
