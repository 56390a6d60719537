// What a Windows 95 VxD sees of the system: its device descriptor block, the
// control messages and the registers they arrive in, the DeviceIoControl
// parameter block, and the table through which it calls the VMM's and the
// Configuration Manager's services.  This header is the driver kit of the
// stand-in: a driver includes it and links against nothing.
//
// A real VxD reaches the VMM through int 20h dynamic links that the loader
// patches; here the loader hands the driver a table of entry points in the
// registers of every control message (ControlRegs::vmm), so that the driver
// module needs no symbol from the process that loads it.
//
// Addresses of the simulated machine (linear and physical) are 32-bit
// values; buffers that a Win32 program passes to DeviceIoControl stay the
// program's own pointers, as in a flat address space.
#pragma once

#include <cstdint>

namespace vmm {

// Control messages (EAX at the control procedure).
constexpr uint32_t SYS_DYNAMIC_DEVICE_INIT = 0x1B;
constexpr uint32_t SYS_DYNAMIC_DEVICE_EXIT = 0x1C;
constexpr uint32_t W32_DEVICEIOCONTROL = 0x23;

// The request codes the system itself sends with W32_DEVICEIOCONTROL.
constexpr uint32_t DIOC_OPEN = 0;              // CreateFileA of the device
constexpr uint32_t DIOC_CLOSEHANDLE = 0xFFFFFFFFu;  // the last handle closed

// _PageReserve arenas and flags, _PageCommitPhys flags.
constexpr uint32_t PR_PRIVATE = 0x80000400u;
constexpr uint32_t PR_SHARED = 0x80060000u;
constexpr uint32_t PR_SYSTEM = 0x80080000u;
constexpr uint32_t PR_FIXED = 0x00000008u;
constexpr uint32_t PC_INCR = 0x40000000u;
constexpr uint32_t PC_USER = 0x00040000u;
constexpr uint32_t PC_WRITEABLE = 0x00020000u;

// Page-table entry bits.
constexpr uint32_t PTE_PRESENT = 0x001;
constexpr uint32_t PTE_WRITE = 0x002;
constexpr uint32_t PTE_USER = 0x004;

// Configuration Manager results and the enumerator functions of the PCI
// enumerator.
constexpr uint32_t CR_SUCCESS = 0;
constexpr uint32_t CR_FAILURE = 0x13;
constexpr uint32_t CR_INVALID_DEVNODE = 0x05;
constexpr uint32_t PCI_ENUM_FUNC_GET_DEVICE_INFO = 0;  // configuration read
constexpr uint32_t PCI_ENUM_FUNC_SET_DEVICE_INFO = 1;  // configuration write

// The DeviceIoControl parameter block, passed in ESI with
// W32_DEVICEIOCONTROL.  The buffers are the caller's own pointers.
struct DIOCParams {
    uint32_t Internal1;  // the client's register block (unused here)
    uint32_t VMHandle;
    uint32_t Internal2;  // the driver's DDB (unused here)
    uint32_t dwIoControlCode;
    void* lpvInBuffer;
    uint32_t cbInBuffer;
    void* lpvOutBuffer;
    uint32_t cbOutBuffer;
    uint32_t* lpcbBytesReturned;  // may be null
    void* lpoOverlapped;
    uint32_t hDevice;
    uint32_t tagProcess;
};

// The VMM's and the Configuration Manager's services as a VxD calls them.
// The results are those of Windows 95: _PageReserve gives the linear
// address of the reservation or 0xFFFFFFFF; the other page services give
// nonzero on success and 0 on failure; the Configuration Manager gives a
// CR_ code.
struct Services {
    uint32_t (*PageReserve)(uint32_t page, uint32_t npages, uint32_t flags);
    uint32_t (*PageCommitPhys)(uint32_t page, uint32_t npages, uint32_t physpage,
                               uint32_t flags);
    uint32_t (*LinPageLock)(uint32_t page, uint32_t npages, uint32_t flags);
    uint32_t (*LinPageUnLock)(uint32_t page, uint32_t npages, uint32_t flags);
    uint32_t (*PageFree)(uint32_t linear, uint32_t flags);
    uint32_t (*CopyPageTable)(uint32_t page, uint32_t npages, uint32_t* ptes, uint32_t flags);
    // The debug print service: a printf-style format and its arguments (the
    // driver passes 32-bit values only); the text goes to the debugger.
    void (*Debug_Printf_Service)(const char* format, ...);
    uint32_t (*CONFIGMG_Call_Enumerator_Function)(uint32_t devnode, uint32_t function,
                                                  uint32_t refdata, void* buffer,
                                                  uint32_t size, uint32_t flags);
};

// The registers of one control message.
struct ControlRegs {
    uint32_t eax;            // in: the message; out: the answer of W32_DEVICEIOCONTROL
    uint32_t ebx;            // in: the VM handle
    DIOCParams* esi;         // in: the parameter block of W32_DEVICEIOCONTROL, else null
    const Services* vmm;     // in: the services (what the dynamic links reach)
    bool carry;              // out: set when the message failed
};

using ControlProc = void (*)(ControlRegs* regs);

// The device descriptor block.  The fields are those of Windows 95 in their
// order; the entry points are host pointers here, so the structure is larger
// than the 0x50 bytes that its size word states for the 32-bit layout.
struct DDB {
    uint32_t DDB_Next;
    uint16_t DDB_SDK_Version;
    uint16_t DDB_Req_Device_Number;
    uint8_t DDB_Dev_Major_Version;
    uint8_t DDB_Dev_Minor_Version;
    uint16_t DDB_Flags;
    char DDB_Name[8];
    uint32_t DDB_Init_Order;
    ControlProc DDB_Control_Proc;
    uint32_t DDB_V86_API_Proc;
    uint32_t DDB_PM_API_Proc;
    uint32_t DDB_V86_API_CSIP;
    uint32_t DDB_PM_API_CSIP;
    uint32_t DDB_Reference_Data;
    uint32_t DDB_Service_Table_Ptr;
    uint32_t DDB_Service_Table_Size;
    uint32_t DDB_Win32_Service_Table;
    uint32_t DDB_Prev;       // 'Prev'
    uint32_t DDB_Size;       // DDB_SIZE
    uint32_t DDB_Reserved1;  // 'Rsv1'
    uint32_t DDB_Reserved2;  // 'Rsv2'
    uint32_t DDB_Reserved3;  // 'Rsv3'
};

constexpr uint16_t DDK_VERSION = 0x0400;
constexpr uint32_t UNDEFINED_DEVICE_ID = 0;
constexpr uint32_t UNDEFINED_INIT_ORDER = 0x80000000u;
constexpr uint32_t DDB_SIZE = 0x50;
constexpr uint32_t DDB_PREV_SIGNATURE = 0x76657250u;  // "Prev" in memory order
constexpr uint32_t DDB_RSV1_SIGNATURE = 0x31767352u;  // "Rsv1"
constexpr uint32_t DDB_RSV2_SIGNATURE = 0x32767352u;  // "Rsv2"
constexpr uint32_t DDB_RSV3_SIGNATURE = 0x33767352u;  // "Rsv3"

}  // namespace vmm
