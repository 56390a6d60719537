// The stand-in of the Win32 interfaces that a Windows 95 console program
// uses to reach the memory-access driver, the registry, the console's break
// events, the process heap, and the C run time's port and console functions,
// all over the simulated PC.  The Windows realization in win/ calls these
// names exactly as it would call Win32; the declarations are our own and
// declare only what that realization uses.
//
// What a flat 32-bit program gets from its processor (a load or store through
// a linear address, and its own pointers being linear addresses) is provided
// here too, as the w32cpu_* functions: each load or store is exactly one bus
// cycle of its width, translated through the page tables of the VMM stand-in.
//
// Environment:
//   KAVRIN_VXD_DIR   directory that holds MAPGATE.VXD; without it the module
//                    is looked for beside the program (the directory of
//                    /proc/self/exe), then in ../lib/kavrin from there, where
//                    make install puts it.
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// Win32 types.
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef int BOOL;
typedef uint8_t BYTE;
typedef void* HANDLE;
typedef void* LPVOID;
typedef const char* LPCSTR;
typedef char* LPSTR;
typedef BYTE* LPBYTE;
typedef DWORD* LPDWORD;
typedef DWORD REGSAM;
struct HKEY__;
typedef HKEY__* HKEY;
struct SECURITY_ATTRIBUTES;
typedef SECURITY_ATTRIBUTES* LPSECURITY_ATTRIBUTES;
struct OVERLAPPED;
typedef OVERLAPPED* LPOVERLAPPED;
struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};
typedef FILETIME* PFILETIME;

#define TRUE 1
#define FALSE 0
#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)

constexpr DWORD FILE_FLAG_DELETE_ON_CLOSE = 0x04000000;

// Error codes (GetLastError, and the registry functions' results).
constexpr LONG ERROR_SUCCESS = 0;
constexpr LONG ERROR_FILE_NOT_FOUND = 2;
constexpr LONG ERROR_INVALID_HANDLE = 6;
constexpr LONG ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr LONG ERROR_INVALID_PARAMETER = 87;
constexpr LONG ERROR_MORE_DATA = 234;
constexpr LONG ERROR_NO_MORE_ITEMS = 259;

// ---------------------------------------------------------------------------
// Files and devices.  Opening "\\.\NAME.VXD" loads the dynamic driver NAME
// (the module NAME.VXD); with FILE_FLAG_DELETE_ON_CLOSE, closing its last
// handle unloads it.  The system closes every handle still open when the
// process ends, after the C run time's exit handlers.
HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);
// Sends one request to the driver: TRUE when its control procedure answered
// 0; otherwise FALSE, and GetLastError gives the driver's answer.
BOOL DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer, DWORD nInBufferSize,
                     LPVOID lpOutBuffer, DWORD nOutBufferSize, LPDWORD lpBytesReturned,
                     LPOVERLAPPED lpOverlapped);
BOOL CloseHandle(HANDLE hObject);
DWORD GetLastError();

// ---------------------------------------------------------------------------
// The registry: HKEY_DYN_DATA holds the Configuration Manager's dynamic data,
// "Config Manager\Enum" one subkey per devnode.
#define HKEY_DYN_DATA ((HKEY)(uintptr_t)0x80000006u)
constexpr REGSAM KEY_READ = 0x20019;
constexpr DWORD REG_SZ = 1;

LONG RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, HKEY* phkResult);
LONG RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                   LPSTR lpClass, LPDWORD lpcchClass, PFILETIME lpftLastWriteTime);
LONG RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                      LPBYTE lpData, LPDWORD lpcbData);
LONG RegCloseKey(HKEY hKey);

// ---------------------------------------------------------------------------
// Console control events.  The handlers run on a thread of their own, most
// recently added first; when none answers TRUE the default handling ends the
// process.  Ctrl+C on the terminal is CTRL_C_EVENT, Ctrl+\ CTRL_BREAK_EVENT.
constexpr DWORD CTRL_C_EVENT = 0;
constexpr DWORD CTRL_BREAK_EVENT = 1;
constexpr DWORD CTRL_CLOSE_EVENT = 2;
typedef BOOL (*PHANDLER_ROUTINE)(DWORD dwCtrlType);
BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE HandlerRoutine, BOOL Add);

// ---------------------------------------------------------------------------
// The process heap.  Its blocks are physically contiguous program memory
// with linear addresses in the VMM's page tables, so the driver can
// translate them and DMA into a block lands in it.
HANDLE GetProcessHeap();
LPVOID HeapAlloc(HANDLE hHeap, DWORD dwFlags, size_t dwBytes);
BOOL HeapFree(HANDLE hHeap, DWORD dwFlags, LPVOID lpMem);

// ---------------------------------------------------------------------------
// The C run time: port functions (one port cycle of the width each) and the
// console's unechoed keys, the cursor block arriving as 0xE0 and a scan code.
int _inp(unsigned short port);
unsigned short _inpw(unsigned short port);
unsigned long _inpd(unsigned short port);
int _outp(unsigned short port, int value);
unsigned short _outpw(unsigned short port, unsigned short value);
unsigned long _outpd(unsigned short port, unsigned long value);
int _kbhit();
int _getch();
// Nonzero when the descriptor is a character device (the console), 0 for a
// file or a pipe.  Only standard input (0) is known here.
int _isatty(int fd);

// ---------------------------------------------------------------------------
// The processor of a flat 32-bit program: one load or store of the width
// (1, 2 or 4) at a linear address, translated through the page tables; an
// access to a page that is not present is a page fault, reported on the
// error stream before the program is aborted.
uint32_t w32cpu_load(uint32_t linear, int width);
void w32cpu_store(uint32_t linear, uint32_t value, int width);
// A program pointer is its linear address: the address of a byte of a heap
// block (0 for any other pointer, which the page tables do not hold).
uint32_t w32_linear_address(const void* p);
