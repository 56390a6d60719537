// The driver loaded as the Win32 stand-in loads it: the built module opened
// with dlopen, its descriptor block found by name, and every message sent
// through the VMM stand-in's call_control_proc, on a small machine of our
// own with the debug log in a file of the test's own.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "kavrin/mapgate_protocol.h"
#include "platform/sim/sim.h"
#include "platform/vmm/vmm.h"

namespace vxdtest {

// 8 MiB of RAM; a plain device on bus 0, a two-function device, and one
// device behind a bridge, so that devnodes of other buses and functions are
// reached.
inline const char* const MACHINE = R"(
ram 8M
device 0:0.0 plain vendor=0x1111 device=0x0001 class=0x060000
device 0:3.0 plain vendor=0x2222 device=0x0030
device 0:3.1 plain vendor=0x2222 device=0x0031 bar0=mem:4K
device 0:1f.0 pcibridge vendor=0x1111 device=0x0b01 secondary=1
device 1:2.0 plain vendor=0x4444 device=0x0120 bar0=mem:64K
)";

constexpr uint32_t INVALID_PARAMETER = 87;

// The protocol's map packet as the tests start one: every field 0 but the
// status, 1 (unknown), so that a packet the driver never answered shows.
struct map_packet : map_record {
    map_packet() : map_record{0, 0, 0, 0, 0, ZelkorERR_UNKNOWN} {}
};

class Driver : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        auto m = sim::build_machine(MACHINE, "vxd.machine", &error);
        ASSERT_TRUE(m) << error;
        machine_ = m.get();
        sim::set_machine(std::move(m));
        vmm::reset();
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char& c : name)
            if (c == '/') c = '_';
        log_ = ::testing::TempDir() + "mapgate_" + name + ".log";
        std::remove(log_.c_str());
        vmm::set_debug_log_path(log_);
        module_ = dlopen(MAPGATE_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_TRUE(module_) << dlerror();
        ddb_ = static_cast<vmm::DDB*>(dlsym(module_, "MAPGATE_DDB"));
        ASSERT_TRUE(ddb_);
        ASSERT_TRUE(vmm::control_succeeded(
            vmm::call_control_proc(ddb_, vmm::SYS_DYNAMIC_DEVICE_INIT, nullptr)));
    }

    void TearDown() override {
        if (module_) dlclose(module_);
        std::remove(log_.c_str());
        sim::set_machine(nullptr);
        vmm::reset();
    }

    // One DeviceIoControl request, sent as the Win32 stand-in sends it: the
    // driver's answer.
    uint32_t request(uint32_t code, void* in, uint32_t in_size, void* out = nullptr,
                     uint32_t out_size = 0, uint32_t* returned = nullptr) {
        return vmm::device_io_control(ddb_, code, in, in_size, out, out_size, returned);
    }

    uint32_t map(map_packet* rec) { return request(MAPGATE_REQ_MAP, rec, sizeof *rec); }
    uint32_t unmap(map_packet* rec) { return request(MAPGATE_REQ_UNMAP, rec, sizeof *rec); }

    std::string log_text() const {
        std::ifstream f(log_);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }

    sim::Machine* machine_ = nullptr;
    void* module_ = nullptr;
    vmm::DDB* ddb_ = nullptr;
    std::string log_;
};

}  // namespace vxdtest

// Printed and compared in expectations (found by argument lookup).
namespace vmm {
inline bool operator==(const vmm::Usage& a, const vmm::Usage& b) {
    return a.reservations == b.reservations && a.reserved_pages == b.reserved_pages &&
           a.committed_pages == b.committed_pages && a.locked_pages == b.locked_pages;
}
inline std::ostream& operator<<(std::ostream& o, const vmm::Usage& u) {
    return o << "{" << u.reservations << " reservations, " << u.reserved_pages << " reserved, "
             << u.committed_pages << " committed, " << u.locked_pages << " locked}";
}

}  // namespace vmm
