// Where the record of updates lives on Windows: the user's local application data, as the shell
// names it. The environment's copy is no substitute: it reaches a program in the ANSI code page,
// where a user folder such as "Łukasz" or "王伟" has no spelling.

#include <windows.h>
// After windows.h, which they need.
#include <knownfolders.h>
#include <shlobj.h>

#include <string>

#include "base/utf16_win32.h"
#include "system/update_log.h"

namespace vk::system {

std::string DefaultUpdateLogPath() {
    PWSTR folder = nullptr;
    // The caller frees the text whether or not the call succeeds.
    const HRESULT found = ::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &folder);
    std::wstring place = SUCCEEDED(found) && folder != nullptr ? folder : L"";
    ::CoTaskMemFree(folder);
    if (place.empty()) return {};
    return base::Utf8(place + L"\\vk540-updater\\updates.log");
}

}  // namespace vk::system
