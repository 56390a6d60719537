// Dynamic drivers: CreateFileA of "\\.\NAME.VXD" loads the module NAME.VXD,
// finds its device descriptor block NAME_DDB and sends the control messages
// a VxD gets from Windows 95; DeviceIoControl fills the parameter block and
// hands it to the control procedure; closing the last handle sends the close
// notice and, for a handle opened with FILE_FLAG_DELETE_ON_CLOSE, the exit
// message, and unloads the module (without the flag the driver stays loaded,
// as a dynamic VxD does, and a later open finds it).  Handles still open at
// process exit are closed then, after the C run time's exit handlers.
//
// The module is looked for in the directory KAVRIN_VXD_DIR names, else in
// the program's own directory.
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/sim/sim.h"
#include "platform/vmm/vmm.h"
#include "platform/vmm/vxd_abi.h"
#include "platform/win95/internal.h"
#include "platform/win95/win95.h"

namespace {

struct driver {
    std::string name;  // "MAPGATE"
    void* module = nullptr;
    vmm::DDB* ddb = nullptr;
    int handles = 0;
    bool unload_on_close = false;  // a handle was opened with delete-on-close
};

struct handle_slot {
    driver* drv = nullptr;
    bool delete_on_close = false;
};

constexpr int MAX_HANDLES = 8;
constexpr uintptr_t FIRST_HANDLE = 0x100;

// The entry points are called from the program's one thread.  The console's
// control thread touches the handles only to close them before the default
// handling of a console event ends the process, and the program's thread is
// then held in the signal handler that posted the event (console_ctrl.cpp),
// so the two never run side by side and no lock is taken: every window
// costs two requests, and a locked instruction on each would be a good part
// of their cost.  What the control thread must know is whether the program's
// thread was stopped inside an entry point, with the handles or the driver
// half changed; the signal handler reads that here, on the program's own
// thread, and passes it on with the event.  The count is written by that
// thread alone (a plain load and store), and the compiler fences keep it
// around the work of the call.
std::atomic<int> calls_in_progress{0};

struct entry_point {
    entry_point() {
        calls_in_progress.store(calls_in_progress.load(std::memory_order_relaxed) + 1,
                                std::memory_order_relaxed);
        std::atomic_signal_fence(std::memory_order_seq_cst);
    }
    ~entry_point() {
        std::atomic_signal_fence(std::memory_order_seq_cst);
        calls_in_progress.store(calls_in_progress.load(std::memory_order_relaxed) - 1,
                                std::memory_order_relaxed);
    }
    entry_point(const entry_point&) = delete;
    entry_point& operator=(const entry_point&) = delete;
};

driver drivers[2];
handle_slot handles[MAX_HANDLES];
DWORD last_error = 0;

// Where NAME.VXD is loaded from: the directory KAVRIN_VXD_DIR names, else
// the program's own directory (the build tree), else lib/kavrin beside the
// program's bin directory (where make install puts it).
std::string module_path(const std::string& name) {
    std::string file = "/" + name + ".VXD";
    if (const char* d = std::getenv("KAVRIN_VXD_DIR")) return d + file;
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "." + file;
    std::string dir(self, size_t(n));
    dir = dir.substr(0, dir.rfind('/'));
    std::string beside = dir + file;
    if (access(beside.c_str(), F_OK) == 0) return beside;
    std::string installed = dir + "/../lib/kavrin" + file;
    if (access(installed.c_str(), F_OK) == 0) return installed;
    return beside;
}

// "\\.\NAME.VXD" gives NAME; anything else is no device of ours.
bool device_name(const char* path, std::string* name) {
    if (!path || std::strncmp(path, "\\\\.\\", 4) != 0) return false;
    std::string file = path + 4;
    if (file.size() <= 4 || file.find_first_of("\\/") != std::string::npos) return false;
    std::string ext = file.substr(file.size() - 4);
    for (char& c : ext) c = char(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    if (ext != ".VXD") return false;
    *name = file.substr(0, file.size() - 4);
    return true;
}

DWORD control(driver& d, DWORD message, vmm::DIOCParams* params) {
    return vmm::call_control_proc(d.ddb, message, params);
}

bool load(driver& d, const std::string& name) {
    std::string path = module_path(name);
    // A module that is not whole would fault inside the loader: it is no driver.
    if (!w95::complete_shared_object(path)) return false;
    void* m = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m) return false;
    auto* ddb = static_cast<vmm::DDB*>(dlsym(m, (name + "_DDB").c_str()));
    if (!ddb || !ddb->DDB_Control_Proc) {
        dlclose(m);
        return false;
    }
    d.name = name;
    d.module = m;
    d.ddb = ddb;
    if (!vmm::control_succeeded(control(d, vmm::SYS_DYNAMIC_DEVICE_INIT, nullptr))) {
        dlclose(m);
        d = driver{};
        return false;
    }
    return true;
}

void unload(driver& d) {
    control(d, vmm::SYS_DYNAMIC_DEVICE_EXIT, nullptr);
    dlclose(d.module);
    d = driver{};
}

DWORD io_control(driver& d, DWORD code, void* in, DWORD in_size, void* out, DWORD out_size,
                 DWORD* returned) {
    return vmm::device_io_control(d.ddb, code, in, in_size, out, out_size, returned);
}

handle_slot* slot_of(HANDLE h) {
    uintptr_t n = reinterpret_cast<uintptr_t>(h);
    if (n < FIRST_HANDLE || n - FIRST_HANDLE >= MAX_HANDLES) return nullptr;
    handle_slot* s = &handles[n - FIRST_HANDLE];
    return s->drv ? s : nullptr;
}

void close_slot(handle_slot& s) {
    driver& d = *s.drv;
    if (s.delete_on_close) d.unload_on_close = true;
    s = handle_slot{};
    if (--d.handles > 0) return;
    DWORD returned = 0;
    io_control(d, vmm::DIOC_CLOSEHANDLE, nullptr, 0, nullptr, 0, &returned);
    if (d.unload_on_close) unload(d);
}

void close_every_handle() {
    for (handle_slot& s : handles)
        if (s.drv) close_slot(s);
}

void close_at_exit() { w95::close_all_handles(); }

}  // namespace

HANDLE CreateFileA(LPCSTR lpFileName, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD,
                   DWORD dwFlagsAndAttributes, HANDLE) {
    entry_point e;
    static bool exit_hook = false;
    if (!exit_hook) {
        exit_hook = true;
        std::atexit(close_at_exit);
    }
    std::string name;
    if (!device_name(lpFileName, &name)) {
        last_error = ERROR_FILE_NOT_FOUND;
        return INVALID_HANDLE_VALUE;
    }
    int free_slot = -1;
    for (int i = 0; i < MAX_HANDLES && free_slot < 0; ++i)
        if (!handles[i].drv) free_slot = i;
    driver* d = nullptr;
    for (driver& x : drivers)
        if (x.module && x.name == name) d = &x;
    if (!d) {
        for (driver& x : drivers)
            if (!x.module && !d) d = &x;
        if (free_slot < 0 || !d || sim::alloc_should_fail(sim::ALLOC_DRIVER) || !load(*d, name)) {
            last_error = ERROR_FILE_NOT_FOUND;
            return INVALID_HANDLE_VALUE;
        }
    }
    if (free_slot < 0) {
        last_error = ERROR_NOT_ENOUGH_MEMORY;
        return INVALID_HANDLE_VALUE;
    }
    // The open notice; a driver that refuses it is not opened.
    DWORD returned = 0;
    if (io_control(*d, vmm::DIOC_OPEN, nullptr, 0, nullptr, 0, &returned) != 0) {
        if (d->handles == 0) unload(*d);
        last_error = ERROR_FILE_NOT_FOUND;
        return INVALID_HANDLE_VALUE;
    }
    ++d->handles;
    handles[free_slot].drv = d;
    handles[free_slot].delete_on_close = (dwFlagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE) != 0;
    return reinterpret_cast<HANDLE>(FIRST_HANDLE + uintptr_t(free_slot));
}

BOOL DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer, DWORD nInBufferSize,
                     LPVOID lpOutBuffer, DWORD nOutBufferSize, LPDWORD lpBytesReturned,
                     LPOVERLAPPED) {
    entry_point e;
    handle_slot* s = slot_of(hDevice);
    if (!s) {
        last_error = ERROR_INVALID_HANDLE;
        return FALSE;
    }
    DWORD answer = io_control(*s->drv, dwIoControlCode, lpInBuffer, nInBufferSize, lpOutBuffer,
                              nOutBufferSize, lpBytesReturned);
    if (answer == 0) return TRUE;
    last_error = answer;
    return FALSE;
}

BOOL CloseHandle(HANDLE hObject) {
    entry_point e;
    handle_slot* s = slot_of(hObject);
    if (!s) {
        last_error = ERROR_INVALID_HANDLE;
        return FALSE;
    }
    close_slot(*s);
    return TRUE;
}

DWORD GetLastError() { return last_error; }

namespace w95 {

void close_all_handles() {
    entry_point e;
    close_every_handle();
}

bool in_entry_point() { return calls_in_progress.load(std::memory_order_relaxed) != 0; }

void close_all_handles_before_end(bool stopped_in_entry_point) {
    if (!stopped_in_entry_point) close_every_handle();
}

}  // namespace w95
