// The system and the process on Windows. GetVersionEx answers what the manifest declares rather
// than what runs, so the version comes from ntdll's RtlGetVersion, which tells the truth.

#include <string>

#include "system/about.h"

// After the program's headers, as everywhere: windows.h defines names as macros.
#include <windows.h>

namespace vk::system {

std::string SystemDescription() {
    using RtlGetVersionCall = LONG(WINAPI*)(OSVERSIONINFOW*);
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    const FARPROC found = ntdll == nullptr ? nullptr : ::GetProcAddress(ntdll, "RtlGetVersion");
    // A looked-up call is typed through void*: FARPROC names no signature of its own.
    const auto call = reinterpret_cast<RtlGetVersionCall>(reinterpret_cast<void*>(found));
    if (call == nullptr || call(&info) != 0) return "Windows";
    return "Windows " + std::to_string(info.dwMajorVersion) + "." +
           std::to_string(info.dwMinorVersion) + "." + std::to_string(info.dwBuildNumber);
}

unsigned long CurrentProcessId() {
    return ::GetCurrentProcessId();
}

}  // namespace vk::system
