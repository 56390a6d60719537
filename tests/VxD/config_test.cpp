// Configuration access by devnode: the function the devnode names, each
// width as one configuration cycle, and the refusals.
#include <cstring>

#include "platform/sim/pci_function.h"
#include "tests/VxD/driver_fixture.h"

namespace vxdtest {
namespace {

class Config : public Driver {
protected:
    uint32_t access(uint32_t devnode, uint32_t reg, uint32_t width, uint32_t dir, uint32_t* value) {
        config_packet p{};
        p.devnode = devnode;
        p.reg = reg;
        p.width = width;
        p.direction = dir;
        p.value = *value;
        uint32_t r = request(MAPGATE_REQ_CONFIG, &p, sizeof p, &p, sizeof p);
        *value = p.value;
        return r;
    }
};

TEST_F(Config, ReadsReachTheFunctionTheDevnodeNames) {
    struct {
        int bus, dev, fn;
        uint32_t id;
    } cases[] = {
        {0, 3, 0, 0x00302222}, {0, 3, 1, 0x00312222}, {1, 2, 0, 0x01204444}, {0, 0, 0, 0x00011111},
    };
    for (const auto& c : cases) {
        uint32_t v = 0;
        ASSERT_EQ(access(vmm::pci_devnode(c.bus, c.dev, c.fn), 0, 4, 0, &v), 0u);
        EXPECT_EQ(v, c.id) << c.bus << ":" << c.dev << "." << c.fn;
    }
    uint32_t v = 0;
    ASSERT_EQ(access(vmm::pci_devnode(1, 2, 0), 2, 2, 0, &v), 0u);
    EXPECT_EQ(v, 0x0120u);
    v = 0;
    ASSERT_EQ(access(vmm::pci_devnode(1, 2, 0), 1, 1, 0, &v), 0u);
    EXPECT_EQ(v, 0x44u);
}

TEST_F(Config, EachAccessIsOneCycleOfItsWidth) {
    const uint32_t node = vmm::pci_devnode(0, 3, 1);
    for (uint32_t width : {1u, 2u, 4u}) {
        machine_->clear_trace();
        machine_->trace_on(true);
        uint32_t v = 0x5A;
        ASSERT_EQ(access(node, 0x3C, width, 1, &v), 0u);  // interrupt line
        machine_->trace_on(false);
        std::vector<sim::Cycle> io;
        for (const auto& c : machine_->trace())
            if (c.space == sim::Space::Io) io.push_back(c);
        ASSERT_EQ(io.size(), 2u) << width;
        EXPECT_EQ(io[0].addr, 0xCF8u);
        EXPECT_EQ(io[0].value, 0x80000000u | 3u << 11 | 1u << 8 | 0x3C);
        EXPECT_EQ(io[1].addr, 0xCFCu);
        EXPECT_EQ(io[1].width, width);
        EXPECT_TRUE(io[1].write);
    }
    uint32_t v = 0;
    ASSERT_EQ(access(node, 0x3C, 1, 0, &v), 0u);
    EXPECT_EQ(v, 0x5Au);
}

TEST_F(Config, WriteChangesTheRegisterAndReadsBack) {
    const uint32_t node = vmm::pci_devnode(0, 3, 1);
    uint32_t v = 0xFFFFFFFF;
    ASSERT_EQ(access(node, 0x10, 4, 1, &v), 0u);  // size the BAR
    v = 0;
    ASSERT_EQ(access(node, 0x10, 4, 0, &v), 0u);
    EXPECT_EQ(v & 0xFFFFF000, 0xFFFFF000u);  // a 4K memory BAR
    EXPECT_EQ(v & 0xFFF, 0u);
}

// Every refusal answers 87 and leaves the value field and the bytes after
// the packet alone.
TEST_F(Config, BadPacketsAreRefused) {
    struct {
        uint32_t devnode, reg, width, dir;
    } cases[] = {
        {vmm::pci_devnode(0, 4, 0), 0, 4, 0},     // no function there
        {vmm::pci_devnode(0, 3, 2), 0, 4, 0},
        {vmm::other_devnode(1), 0, 4, 0},         // not a PCI devnode
        {vmm::pci_devnode(0, 3, 0) + 4, 0, 4, 0},
        {0, 0, 4, 0},
        {vmm::pci_devnode(0, 3, 0), 0, 3, 0},     // widths the value field cannot hold
        {vmm::pci_devnode(0, 3, 0), 0, 8, 0},
        {vmm::pci_devnode(0, 3, 0), 0, 0x100, 0},
        {vmm::pci_devnode(0, 3, 0), 0, 0, 0},
        {vmm::pci_devnode(0, 3, 0), 2, 4, 0},     // unaligned
        {vmm::pci_devnode(0, 3, 0), 0x100, 1, 0}, // past the configuration space
        {vmm::pci_devnode(0, 3, 0), 0, 4, 2},     // neither read nor write
    };
    for (const auto& c : cases) {
        uint8_t buf[40];
        std::memset(buf, 0xC3, sizeof buf);
        config_packet p{};
        p.devnode = c.devnode;
        p.reg = c.reg;
        p.width = c.width;
        p.direction = c.dir;
        p.value = 0x11223344;
        std::memcpy(buf, &p, sizeof p);
        EXPECT_EQ(request(MAPGATE_REQ_CONFIG, buf, 20, buf, 20), INVALID_PARAMETER)
            << std::hex << c.devnode << " " << c.reg << " " << c.width << " " << c.dir;
        uint32_t value;
        std::memcpy(&value, buf + 16, 4);
        EXPECT_EQ(value, 0x11223344u);
        for (size_t i = 20; i < sizeof buf; ++i) ASSERT_EQ(buf[i], 0xC3) << i;
    }
    config_packet p{};
    p.devnode = vmm::pci_devnode(0, 3, 0);
    p.width = 4;
    EXPECT_EQ(request(MAPGATE_REQ_CONFIG, &p, 19, &p, 19), INVALID_PARAMETER);
    EXPECT_EQ(p.value, 0u);
    EXPECT_EQ(request(MAPGATE_REQ_CONFIG, nullptr, 20), INVALID_PARAMETER);
}

TEST_F(Config, FailingConfigurationManagerAnswers87) {
    vmm::fail_service(vmm::Service::ConfigMg, 1);
    uint32_t v = 0;
    EXPECT_EQ(access(vmm::pci_devnode(0, 3, 0), 0, 4, 0, &v), INVALID_PARAMETER);
    EXPECT_EQ(v, 0u);
    EXPECT_EQ(access(vmm::pci_devnode(0, 3, 0), 0, 4, 0, &v), 0u);
    EXPECT_EQ(v, 0x00302222u);
}

}  // namespace
}  // namespace vxdtest
