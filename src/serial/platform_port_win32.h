#pragma once
// What the Win32 port layer shows beyond platform_port.h: the system calls it makes, as one small
// interface, so that tests can play the answers Wine never gives (a device without modem lines
// that says so, a failed write, a read that never completes until it is cancelled).

// platform_port.h first: <windows.h> defines MS_CTS_ON, SETRTS and CLRRTS as macros of the same
// values, which would break the declarations there if they came before it.
// clang-format off
#include "serial/platform_port.h"
// clang-format on

#include <windows.h>

#include <memory>
#include <optional>
#include <string>

namespace vk::serial {

// The Win32 calls of the port, one method each, same arguments. lastError() is GetLastError() of
// the calling thread right after the call that failed. Events and waits are not here: the port
// always uses the system's, so a fake's read can be woken by the real cancel event.
class Win32CommApi {
  public:
    virtual ~Win32CommApi() = default;
    virtual HANDLE CreateFileA(const char* path, DWORD access, DWORD share, DWORD disposition,
                               DWORD flags) = 0;
    virtual BOOL CloseHandle(HANDLE handle) = 0;
    virtual BOOL GetCommState(HANDLE port, DCB* dcb) = 0;
    virtual BOOL SetCommState(HANDLE port, DCB* dcb) = 0;
    virtual BOOL GetCommTimeouts(HANDLE port, COMMTIMEOUTS* timeouts) = 0;
    virtual BOOL SetCommTimeouts(HANDLE port, COMMTIMEOUTS* timeouts) = 0;
    virtual BOOL SetupComm(HANDLE port, DWORD inQueue, DWORD outQueue) = 0;
    virtual BOOL GetCommProperties(HANDLE port, COMMPROP* properties) = 0;
    virtual BOOL ReadFile(HANDLE port, void* buffer, DWORD size, DWORD* got,
                          OVERLAPPED* request) = 0;
    virtual BOOL WriteFile(HANDLE port, const void* bytes, DWORD size, DWORD* wrote,
                           OVERLAPPED* request) = 0;
    virtual BOOL GetOverlappedResult(HANDLE port, OVERLAPPED* request, DWORD* count, BOOL wait) = 0;
    virtual BOOL CancelIo(HANDLE port) = 0;
    virtual BOOL PurgeComm(HANDLE port, DWORD flags) = 0;
    virtual BOOL GetCommModemStatus(HANDLE port, DWORD* status) = 0;
    virtual BOOL EscapeCommFunction(HANDLE port, DWORD function) = 0;
    virtual BOOL ClearCommError(HANDLE port, DWORD* errors, COMSTAT* status) = 0;
    virtual DWORD lastError() = 0;

    // True when the program runs under Wine (its ntdll says so).
    virtual bool underWine() = 0;
    // The Unix path that HKLM\Software\Wine\Ports gives the port `name`; nothing when the
    // registry does not name it (Wine then picks a device of its own).
    virtual std::optional<std::string> wineMappedPath(const std::string& name) = 0;
    // QueryDosDeviceA of `name` ("COM3"): the current mapping, the first string it stores (such
    // as "\Device\Serial0"); empty when the system knows no such name.
    virtual std::string dosDeviceTarget(const std::string& name) = 0;
    // The device instance id of the port `name` in the device manager ("BTHENUM\{...}" for a
    // Bluetooth link, "USB\VID_..." for an adapter); nothing when no present port has the name.
    virtual std::optional<std::string> deviceInstance(const std::string& name) = 0;
};

// The system's answer to Win32CommApi::deviceInstance, from the Ports class (SetupAPI).
std::optional<std::string> SystemDeviceInstance(const std::string& portName);

// The system's calls. Never destroyed: a start-up probe left waiting in CreateFileA may still be
// inside it while the program ends.
Win32CommApi& SystemCommApi();

// Opens the port named "COM<n>" through `api` as OpenPlatformPort does.
std::unique_ptr<PlatformPort> OpenWin32Port(const std::string& name, Win32CommApi& api,
                                            PortProblem* why = nullptr);
// Why `name` does not open, by trying it through `api` (and closing it again).
PortProblem DiagnoseWin32Port(const std::string& name, Win32CommApi& api);

// Whether a port counts as an emulated printer, to which a sample build may write. Only under
// Wine, and only for a name that HKLM\Software\Wine\Ports maps on purpose to something other than
// a kernel device node, /dev/pts/<n> excepted: a real adapter is named by its /dev path, the
// emulator's pseudo-terminal by its own or by a link to it. On Windows itself no port counts.
bool IsEmulatedLine(bool underWine, const std::optional<std::string>& mappedPath);

}  // namespace vk::serial
