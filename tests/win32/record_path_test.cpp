// The record's place and file on Windows under a user folder outside the ANSI code page: the
// shell's folder is taken as it is spelt, and the file is made and appended by its wide name
// ("Łukasz" must not become "Lukasz", "王伟" must not come to nothing).

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>

#include "base/utf16_win32.h"
#include "system/update_log.h"

namespace vk::system {
namespace {

using base::Utf8;
using base::Wide;

// GetTempPathW returns the length without the terminator, and its path ends in a backslash, so a
// folder name can be appended directly.
std::wstring TempFolder() {
    wchar_t buffer[MAX_PATH + 1] = {};
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, buffer);
    return std::wstring(buffer, length);
}

// Reads once, up to 4096 bytes, which bounds the text a test may compare. Sharing is for reading
// only, so a handle still open for writing makes the open fail and shows as "(no file)", distinct
// from an empty file.
std::string ReadWhole(const std::wstring& path) {
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "(no file)";
    std::string text(4096, '\0');
    DWORD read = 0;
    ::ReadFile(file, text.data(), static_cast<DWORD>(text.size()), &read, nullptr);
    ::CloseHandle(file);
    // Drops the unread zero bytes, which would otherwise make every comparison fail.
    text.resize(read);
    return text;
}

// The error_code overload reports failure without throwing, so a folder that was never made does
// not fail the teardown.
void RemoveTree(const std::wstring& folder) {
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(folder), ignored);
}

class WideUserFolder : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        // The process id keeps simultaneous runs apart. Tests within one process share this root,
        // so TearDown must empty it before the next one counts its entries.
        m_root = TempFolder() + L"vk540-record-" + std::to_wstring(::GetCurrentProcessId());
        m_user = m_root + L"\\" + Wide(GetParam());
    }
    void TearDown() override { RemoveTree(m_root); }

    std::wstring m_root;
    std::wstring m_user;
};

INSTANTIATE_TEST_SUITE_P(Users, WideUserFolder, ::testing::Values("Łukasz", "王伟"));

TEST_P(WideUserFolder, TheRecordIsMadeAndAppendedUnderTheFolderAsItIsSpelt) {
    // SetUp only builds strings, so no folder of this path exists yet and the first append has to
    // make them all.
    const std::wstring record = m_user + L"\\AppData\\Local\\vk540-updater\\updates.log";
    std::string why;
    ASSERT_TRUE(AppendToLogFile(Utf8(record), "first line\n", why)) << why;
    ASSERT_TRUE(AppendToLogFile(Utf8(record), "second line\n", why)) << why;
    EXPECT_EQ(ReadWhole(record), "first line\nsecond line\n");
    // Nothing went to a name the ANSI code page made up beside it.
    WIN32_FIND_DATAW found{};
    // The search covers the root, not the user's folder, because a misspelt folder would appear as
    // a sibling: "Lukasz" next to "Łukasz" would fail the name check and make the count 2.
    const HANDLE search = ::FindFirstFileW((m_root + L"\\*").c_str(), &found);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    int entries = 0;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        ++entries;
        EXPECT_EQ(Utf8(name), GetParam());
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    EXPECT_EQ(entries, 1);
}

// Writes the bytes exactly as given, replacing earlier content and adding no line end, so a test
// can leave a half-written line. The folder must already exist.
void WriteRaw(const std::wstring& path, const std::string& bytes) {
    const HANDLE file =
        ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    ::CloseHandle(file);
}

TEST_P(WideUserFolder, ALineCutShortIsEndedBeforeTheNextAndAHardLinkedRecordIsLeftAlone) {
    std::filesystem::create_directories(std::filesystem::path(m_user));
    const std::wstring record = m_user + L"\\updates.log";
    WriteRaw(record, "a line the full disk cut sh");
    std::string why;
    ASSERT_TRUE(AppendToLogFile(Utf8(record), "the next line\n", why)) << why;
    EXPECT_EQ(ReadWhole(record), "a line the full disk cut sh\nthe next line\n");

    // Another name of the same file: the record would be written into someone else's file.
    const std::wstring other = m_user + L"\\someone-elses.txt";
    // Both names now lead to one file with a link count of 2. Reading it through the other name
    // below shows that the refused append added nothing.
    ASSERT_TRUE(::CreateHardLinkW(other.c_str(), record.c_str(), nullptr));
    EXPECT_FALSE(AppendToLogFile(Utf8(record), "refused\n", why));
    EXPECT_EQ(why, "it has other names (a hard link)");
    EXPECT_EQ(ReadWhole(other), "a line the full disk cut sh\nthe next line\n");
}

// The user's setting of the folder, where the shell looks first (the setting call itself is
// missing in Wine), changed for one test and given back.
class LocalAppDataSetting {
  public:
    // Keeps the value's raw bytes and type, since the query does not expand variables, so the
    // destructor can write back the same data.
    LocalAppDataSetting() {
        ::RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE,
                          nullptr, &m_key, nullptr);
        DWORD type = 0;
        // Goes in as the buffer's capacity in bytes and comes back as the size of the stored
        // value.
        DWORD bytes = sizeof m_original;
        m_had = ::RegQueryValueExW(m_key, kValue, nullptr, &type,
                                   reinterpret_cast<BYTE*>(m_original), &bytes) == ERROR_SUCCESS;
        m_originalBytes = bytes;
        m_originalType = type;
    }
    // A copy would restore the value and close the same key a second time.
    LocalAppDataSetting(const LocalAppDataSetting&) = delete;
    LocalAppDataSetting& operator=(const LocalAppDataSetting&) = delete;
    ~LocalAppDataSetting() {
        if (m_had) {
            ::RegSetValueExW(m_key, kValue, 0, m_originalType,
                             reinterpret_cast<const BYTE*>(m_original), m_originalBytes);
        } else {
            ::RegDeleteValueW(m_key, kValue);
        }
        ::RegCloseKey(m_key);
    }
    bool set(const std::wstring& folder) {
        // The registry counts bytes and includes the terminator: a folder of 4 characters gives (4
        // + 1) * 2 = 10.
        const auto bytes = static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t));
        return ::RegSetValueExW(m_key, kValue, 0, REG_EXPAND_SZ,
                                reinterpret_cast<const BYTE*>(folder.c_str()),
                                bytes) == ERROR_SUCCESS;
    }

  private:
    static constexpr const wchar_t* kKey =
        L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
    static constexpr const wchar_t* kValue = L"Local AppData";
    HKEY m_key = nullptr;
    bool m_had = false;
    wchar_t m_original[MAX_PATH * 2] = {};
    DWORD m_originalBytes = 0;
    DWORD m_originalType = REG_EXPAND_SZ;
};

TEST_P(WideUserFolder, TheRecordsPlaceIsTheShellsLocalApplicationDataAsItIsSpelt) {
    const std::wstring local = m_user + L"\\AppData\\Local";
    std::filesystem::create_directories(std::filesystem::path(local));
    std::string path;
    {
        // The path must be asked for while this object lives. The scope then restores the user's
        // setting before the checks below, and also when the assertion inside returns early.
        LocalAppDataSetting setting;
        ASSERT_TRUE(setting.set(local));
        path = DefaultUpdateLogPath();
    }
    EXPECT_EQ(path, Utf8(local) + "\\vk540-updater\\updates.log");
    std::string why;
    ASSERT_TRUE(AppendToLogFile(path, "a line\n", why)) << why;
    EXPECT_EQ(ReadWhole(Wide(path)), "a line\n");
}

}  // namespace
}  // namespace vk::system
