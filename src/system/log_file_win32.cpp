// The record's file on Windows, opened by its wide name: a user folder outside the ANSI code page
// ("Łukasz", "王伟") is reached as it is spelt. As on other systems only a regular file is written,
// reached without a link (a symbolic link or junction: a reparse point) and with no other name (a
// hard link), and one line is one append, whole, beside the other program that may write the same
// record.

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "base/utf16_win32.h"
#include "system/update_log.h"

namespace vk::system {

namespace {

// Another program writing the same record may have to move the file aside while this one holds
// it open; the reader of a report may have it open in an editor.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::string SystemReason(DWORD error) {
    return std::system_category().message(static_cast<int>(error));
}

class Handle {
  public:
    explicit Handle(HANDLE handle) : m_handle(handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() {
        if (valid()) ::CloseHandle(m_handle);
    }
    [[nodiscard]] bool valid() const { return m_handle != INVALID_HANDLE_VALUE; }
    [[nodiscard]] HANDLE get() const { return m_handle; }

  private:
    HANDLE m_handle;
};

bool SameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

// Whether the name still leads to the file `opened` (another program may have moved it aside).
bool NameLeadsTo(const std::wstring& path, const BY_HANDLE_FILE_INFORMATION& opened) {
    const Handle named(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                     OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    return named.valid() && ::GetFileInformationByHandle(named.get(), &info) &&
           SameFile(info, opened);
}

// True when the record's last byte ends a line (or it is empty): a line cut by a full disk must not
// take the next one into it.
bool EndsWithALine(HANDLE file, std::uintmax_t size) {
    if (size == 0) return true;
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>((size - 1) & 0xFFFFFFFFU);
    at.OffsetHigh = static_cast<DWORD>((size - 1) >> 32U);
    char last = '\n';
    DWORD read = 0;
    return !::ReadFile(file, &last, 1, &read, &at) || read != 1 || last == '\n';
}

bool Append(const std::wstring& path, const std::string& text, std::string& why, bool mayRotate) {
    // The reparse point itself is opened, never what it leads to; a folder is not opened at all
    // without FILE_FLAG_BACKUP_SEMANTICS. FILE_APPEND_DATA alone: every write goes to the end.
    const Handle file(::CreateFileW(
        path.c_str(), FILE_APPEND_DATA | FILE_READ_DATA | FILE_READ_ATTRIBUTES, kShareAll, nullptr,
        OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.valid()) {
        why = SystemReason(::GetLastError());
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file.get(), &info)) {
        why = SystemReason(::GetLastError());
        return false;
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        why = "it is a link";
        return false;
    }
    if (::GetFileType(file.get()) != FILE_TYPE_DISK ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        why = "it is not a regular file";
        return false;
    }
    if (info.nNumberOfLinks > 1) {
        why = "it has other names (a hard link)";
        return false;
    }
    const std::uintmax_t size =
        (static_cast<std::uintmax_t>(info.nFileSizeHigh) << 32U) | info.nFileSizeLow;
    if (mayRotate && size >= kLogRotateBytes) {
        // Only the file just opened is moved aside; a rename replaces the older file.
        if (!NameLeadsTo(path, info) ||
            ::MoveFileExW(path.c_str(), (path + L".1").c_str(), MOVEFILE_REPLACE_EXISTING)) {
            return Append(path, text, why, false);
        }
        // The older name cannot be taken (a folder holds it, a reader without delete sharing):
        // the record grows on rather than losing its lines.
    }
    // One WriteFile a line: an append of one call is not interleaved with another program's.
    const std::string line = EndsWithALine(file.get(), size) ? text : '\n' + text;
    DWORD written = 0;
    if (!::WriteFile(file.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr)) {
        why = SystemReason(::GetLastError());
        return false;
    }
    if (written != line.size()) {
        why = "the disk took only part of the line";
        return false;
    }
    return true;
}

}  // namespace

bool AppendToLogFile(const std::string& path, const std::string& text, std::string& why) {
    const std::filesystem::path file(base::Wide(path));
    std::error_code ignored;
    std::filesystem::create_directories(file.parent_path(), ignored);
    return Append(file.wstring(), text, why, true);
}

}  // namespace vk::system
