// Control messages to a driver: the registers of the message, with the
// service table in them in place of the dynamic links a real VxD has.
#include "platform/vmm/internal.h"

namespace vmm {
namespace {

constexpr uint32_t SYSTEM_VM_HANDLE = 0xC1000000u;

const Services table = {
    detail::page_reserve,     detail::page_commit_phys, detail::lin_page_lock,
    detail::lin_page_unlock,  detail::page_free,        detail::copy_page_table,
    detail::debug_printf,     detail::configmg_call_enumerator_function,
};

}  // namespace

const Services& services() { return table; }

uint32_t call_control_proc(const DDB* ddb, uint32_t message, DIOCParams* params) {
    if (!ddb || !ddb->DDB_Control_Proc) return message == W32_DEVICEIOCONTROL ? 1 : CONTROL_FAILED;
    ControlRegs regs{};
    regs.eax = message;
    regs.ebx = SYSTEM_VM_HANDLE;
    regs.esi = message == W32_DEVICEIOCONTROL ? params : nullptr;
    regs.vmm = &table;
    regs.carry = false;
    ddb->DDB_Control_Proc(&regs);
    if (message == W32_DEVICEIOCONTROL) return regs.eax;
    return regs.carry ? CONTROL_FAILED : CONTROL_OK;
}

}  // namespace vmm
