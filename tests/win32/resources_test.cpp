// What Windows reads of the program's file before it runs it: the version information, the
// manifest and the icon that Explorer shows, all made from the project's version and names.

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/version.h"
#include "win32/utf16.h"

namespace vk::win32 {
namespace {

// A built program, by the Unix path the build gives it: Wine reaches it through drive Z:.
std::wstring ProgramPath(const char* unixPath) {
    std::string path = std::string("Z:") + unixPath;
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    return Wide(path);
}

std::string VersionValue(const std::vector<BYTE>& info, const char* name) {
    void* value = nullptr;
    UINT length = 0;
    const std::wstring key = L"\\StringFileInfo\\041604B0\\" + Wide(name);
    if (!VerQueryValueW(info.data(), key.c_str(), &value, &length) || length == 0) return {};
    return Utf8(static_cast<const wchar_t*>(value));
}

// Both programs a technician unpacks carry the resources, each under its own file name.
struct Program {
    const char* unixPath;
    const char* fileName;
};

class ResourcesTest : public ::testing::TestWithParam<Program> {};

INSTANTIATE_TEST_SUITE_P(Programs, ResourcesTest,
                         ::testing::Values(Program{VK_UPDATER_EXE, "vk540-updater"},
                                           Program{VK_CLI_EXE, "vk540-cli"}));

TEST_P(ResourcesTest, TheVersionInformationNamesTheProductInPortugueseAtTheProjectsVersion) {
    const std::wstring path = ProgramPath(GetParam().unixPath);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    ASSERT_GT(size, 0u) << Utf8(path);
    std::vector<BYTE> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, info.data()));
    EXPECT_EQ(VersionValue(info, "ProductName"), "Atualizador de Firmware VK540");
    EXPECT_EQ(VersionValue(info, "ProductVersion"), kProgramVersion);
    EXPECT_EQ(VersionValue(info, "FileVersion"), kProgramVersion);
    EXPECT_NE(VersionValue(info, "LegalCopyright").find("ZORIVA TECNOLOGIA"), std::string::npos);
    EXPECT_EQ(VersionValue(info, "InternalName"), GetParam().fileName);
    EXPECT_EQ(VersionValue(info, "OriginalFilename"), std::string(GetParam().fileName) + ".exe");

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    const std::string numbers = std::to_string(HIWORD(fixed->dwProductVersionMS)) + "." +
                                std::to_string(LOWORD(fixed->dwProductVersionMS)) + "." +
                                std::to_string(HIWORD(fixed->dwProductVersionLS));
    EXPECT_EQ(numbers, kProgramVersion);
}

TEST_P(ResourcesTest, TheManifestRunsAsTheUserAtTheProjectsVersionAndTheIconHas256Pixels) {
    HMODULE program = LoadLibraryExW(ProgramPath(GetParam().unixPath).c_str(), nullptr,
                                     LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(program, nullptr);

    HRSRC manifest = FindResourceW(program, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    ASSERT_NE(manifest, nullptr);
    const auto* text = static_cast<const char*>(LockResource(LoadResource(program, manifest)));
    const std::string xml(text, SizeofResource(program, manifest));
    EXPECT_NE(xml.find("version=\"" + std::string(kProgramVersion) + ".0\""), std::string::npos)
        << xml;
    // Without it Windows may take a program named like an updater for an installer and ask for an
    // administrator.
    EXPECT_NE(xml.find("level=\"asInvoker\""), std::string::npos) << xml;

    // The icon group's directory: six bytes, then an entry of 14 bytes per image, whose first
    // byte is its width (0 for 256).
    HRSRC group = FindResourceW(program, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14));
    ASSERT_NE(group, nullptr);
    const auto* directory = static_cast<const BYTE*>(LockResource(LoadResource(program, group)));
    WORD count = 0;
    std::memcpy(&count, directory + 4, sizeof count);
    std::vector<int> widths;
    for (WORD i = 0; i < count; ++i) {
        const int width = directory[6 + 14 * i];
        widths.push_back(width == 0 ? 256 : width);
    }
    EXPECT_EQ(widths, (std::vector<int>{16, 24, 32, 48, 64, 256}));
    FreeLibrary(program);
}

}  // namespace
}  // namespace vk::win32
