// The driver's device descriptor block and control procedure: the load and
// unload messages and the dispatch of DeviceIoControl requests.
#include "VxD/mapgate.h"

namespace {

void MAPGATE_Control(vmm::ControlRegs* regs);

uint32_t OnW32DeviceIoControl(const vmm::Services* vmm, vmm::DIOCParams* p) {
    if (!p) return ERROR_INVALID_PARAMETER;
    // Map and unmap come in turns, one pair for every window: tested first
    // and as plain branches, which predict that alternation, where a jump
    // table's one indirect jump would be mispredicted on nearly every request.
    const uint32_t code = p->dwIoControlCode;
    if (code == MAPGATE_REQ_MAP) return Zelkor_Map(vmm, p);
    if (code == MAPGATE_REQ_UNMAP) return Zelkor_Unmap(vmm, p);
    switch (code) {
        case vmm::DIOC_OPEN:
            return MAPGATE_OK;
        case MAPGATE_REQ_VERSION:
            return Zelkor_Version(p);
        case MAPGATE_REQ_LINTOPHYS:
            return Zelkor_LinToPhys(vmm, p);
        case MAPGATE_REQ_CONFIG:
            return Zelkor_ConfigAccess(vmm, p);
        case vmm::DIOC_CLOSEHANDLE:
            return MAPGATE_CLOSED;
        default:
            return MAPGATE_OK;
    }
}

void MAPGATE_Control(vmm::ControlRegs* regs) {
    regs->carry = false;
    if (regs->eax == vmm::W32_DEVICEIOCONTROL) [[likely]] {
        regs->eax = OnW32DeviceIoControl(regs->vmm, regs->esi);
        return;
    }
    switch (regs->eax) {
        case vmm::SYS_DYNAMIC_DEVICE_INIT:
            OnSysDynamicDeviceInit(regs->vmm);
            break;
        case vmm::SYS_DYNAMIC_DEVICE_EXIT:
            OnSysDynamicDeviceExit(regs->vmm);
            break;
        default:
            break;
    }
}

}  // namespace

void OnSysDynamicDeviceInit(const vmm::Services* vmm) {
    if (vmm) vmm->Debug_Printf_Service(MAPGATE_SOURCE_NAME " OnSysDynamicDeviceInit() VXD Loaded!\n");
}

void OnSysDynamicDeviceExit(const vmm::Services* vmm) {
    if (vmm) vmm->Debug_Printf_Service(MAPGATE_SOURCE_NAME " OnSysDynamicDeviceExit() VXD Unloaded!\n");
}

// The one symbol the module exports.
extern "C" {
__attribute__((visibility("default"))) vmm::DDB MAPGATE_DDB = {
    0,                                     // DDB_Next
    vmm::DDK_VERSION,                      // DDB_SDK_Version
    vmm::UNDEFINED_DEVICE_ID,              // DDB_Req_Device_Number
    1,                                     // DDB_Dev_Major_Version
    0,                                     // DDB_Dev_Minor_Version
    0,                                     // DDB_Flags
    {'M', 'A', 'P', 'G', 'A', 'T', 'E', ' '},  // DDB_Name
    vmm::UNDEFINED_INIT_ORDER,             // DDB_Init_Order
    MAPGATE_Control,                       // DDB_Control_Proc
    0,                                     // DDB_V86_API_Proc
    0,                                     // DDB_PM_API_Proc
    0,                                     // DDB_V86_API_CSIP
    0,                                     // DDB_PM_API_CSIP
    0,                                     // DDB_Reference_Data
    0,                                     // DDB_Service_Table_Ptr
    0,                                     // DDB_Service_Table_Size
    0,                                     // DDB_Win32_Service_Table
    vmm::DDB_PREV_SIGNATURE,               // DDB_Prev
    vmm::DDB_SIZE,                         // DDB_Size
    vmm::DDB_RSV1_SIGNATURE,               // DDB_Reserved1
    vmm::DDB_RSV2_SIGNATURE,               // DDB_Reserved2
    vmm::DDB_RSV3_SIGNATURE,               // DDB_Reserved3
};
}
