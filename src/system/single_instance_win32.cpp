// The lock on Windows: a named mutex in the session's namespace, which the system closes with the
// process. A later start brings the first window to the front itself: it was started by the user
// just now, so the system lets it hand the foreground on.

#include <string>

#include "system/single_instance.h"

// After the program's headers, as everywhere: windows.h defines names as macros.
#include <windows.h>

namespace vk::system {
namespace {

constexpr wchar_t kMutexName[] = L"Local\\vk540-updater";

}  // namespace

SingleInstance::SingleInstance(const std::string& folder) {
    // A test names its own place; the mutex's name follows it so that tests meet no updater.
    const std::wstring name = folder.empty() ? std::wstring(kMutexName)
                                             : std::wstring(kMutexName) + L"-" +
                                                   std::wstring(folder.begin(), folder.end());
    HANDLE mutex = ::CreateMutexW(nullptr, FALSE, name.c_str());
    if (mutex == nullptr) {
        m_why = "the named mutex cannot be made (error " + std::to_string(::GetLastError()) + ")";
        return;
    }
    if (::GetLastError() == ERROR_ALREADY_EXISTS) {
        ::CloseHandle(mutex);
        m_claim = Claim::Second;
        return;
    }
    m_mutex = mutex;
    m_claim = Claim::First;
}

SingleInstance::~SingleInstance() {
    if (m_mutex != nullptr) ::CloseHandle(static_cast<HANDLE>(m_mutex));
}

bool SingleInstance::AskFirstToShow(const std::string& windowClass) {
    if (m_claim != Claim::Second || windowClass.empty()) return false;
    const HWND first = ::FindWindowA(windowClass.c_str(), nullptr);
    if (first == nullptr) return false;
    if (::IsIconic(first)) ::ShowWindow(first, SW_RESTORE);
    return ::SetForegroundWindow(first) != 0;
}

bool SingleInstance::TakeKnock() {
    return false;
}

}  // namespace vk::system
