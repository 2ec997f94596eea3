// The port map: any name, under one of a few port-map folders prepared once in a private temporary
// folder (links for some names, no folder, a file where the folder should be, a folder that is a
// link leading nowhere; XDG_CONFIG_HOME set,
// relative or unset). Only the listed names ever resolve, a mapped name always to its link and
// never to the machine's device, and a map that cannot be read to nothing. Nothing is opened.
//
// Input: one byte picks the setup, the rest is the name.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "fuzz_check.h"
#include "serial/port_map.h"
#include "serial/port_names.h"

namespace {

namespace fs = std::filesystem;

// The devices the map falls back to, written out apart from port_map.cpp.
constexpr const char* kDevices[] = {"/dev/ttyS0",   "/dev/ttyS1",   "/dev/ttyS2",   "/dev/ttyS3",
                                    "/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyACM0", "/dev/ttyACM1"};
static_assert(sizeof kDevices / sizeof kDevices[0] == vk::serial::kListedPorts,
              "the judge knows the usual device of every listed name");

enum class MapKind { Links, NoFolder, FileInstead, DanglingLink };

struct Setup {
    const char* config;  // XDG_CONFIG_HOME: a subfolder of the root, "relative", or unset (null)
    MapKind kind;        // of the folder that the variables lead to
    unsigned linked;     // bit n-1: COMn has a link (dangling: the map, not the device, matters)
};
// HOME is the root's "home" folder, whose map links the even names.
constexpr Setup kSetups[] = {
    {"links", MapKind::Links, 0x55},        {"empty", MapKind::Links, 0x00},
    {"nomap", MapKind::NoFolder, 0},        {"file", MapKind::FileInstead, 0},
    {nullptr, MapKind::Links, 0xAA},        {"relative/dir", MapKind::Links, 0xAA},
    {"dangling", MapKind::DanglingLink, 0},
};
constexpr std::size_t kSetupCount = sizeof kSetups / sizeof kSetups[0];

fs::path g_root;

void MakeMap(const fs::path& config, MapKind kind, unsigned linked) {
    const fs::path app = config / "vk540-updater";
    if (kind == MapKind::NoFolder) {
        fs::create_directories(config);
        return;
    }
    fs::create_directories(app);
    if (kind == MapKind::FileInstead) {
        std::ofstream(app / "ports") << "not a folder\n";
        return;
    }
    if (kind == MapKind::DanglingLink) {
        fs::create_symlink(g_root / "no-such-folder", app / "ports");
        return;
    }
    fs::create_directories(app / "ports");
    for (unsigned n = 1; n <= vk::serial::kListedPorts; ++n)
        if (linked & (1u << (n - 1)))
            fs::create_symlink(g_root / ("no-such-port-COM" + std::to_string(n)),
                               app / "ports" / ("COM" + std::to_string(n)));
}

void RemoveRoot() {
    std::error_code ignored;
    fs::remove_all(g_root, ignored);
}

// n for exactly one of the listed names "COM1".."COMn", else 0; spelled out name by name rather
// than parsed, so that it does not share the parser it judges.
int Number(const std::string& name) {
    for (unsigned n = 1; n <= vk::serial::kListedPorts; ++n)
        if (name == "COM" + std::to_string(n)) return static_cast<int>(n);
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string pattern = (fs::temp_directory_path() / "vk-fuzz-port-map.XXXXXX").string();
    FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr);
    g_root = pattern;
    std::atexit(RemoveRoot);
    for (const Setup& setup : kSetups)
        if (setup.config && setup.config[0] != 'r')
            MakeMap(g_root / setup.config, setup.kind, setup.linked);
    MakeMap(g_root / "home" / ".config", MapKind::Links, 0xAA);
    ::setenv("HOME", (g_root / "home").c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const Setup& setup = kSetups[data[0] % kSetupCount];
    std::string mapFolder;
    if (setup.config == nullptr || setup.config[0] == 'r') {
        // Unset or relative: the map under HOME.
        if (setup.config)
            ::setenv("XDG_CONFIG_HOME", setup.config, 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
        mapFolder = (g_root / "home" / ".config" / "vk540-updater" / "ports").string();
    } else {
        ::setenv("XDG_CONFIG_HOME", (g_root / setup.config).c_str(), 1);
        mapFolder = (g_root / setup.config / "vk540-updater" / "ports").string();
    }
    FUZZ_CHECK(vk::serial::PortMapDirectory() == mapFolder);

    const std::string name(reinterpret_cast<const char*>(data + 1), size - 1);
    const auto path = vk::serial::ResolvePortPath(name);
    const int number = Number(name);
    if (number == 0) {
        FUZZ_CHECK(!path);
        return 0;
    }
    if (setup.kind == MapKind::FileInstead || setup.kind == MapKind::DanglingLink) {
        // A map that is not a folder, or one whose folder is gone, may hide a link: the name is
        // unusable, never the device.
        FUZZ_CHECK(!path);
    } else if (setup.linked & (1u << (number - 1))) {
        FUZZ_CHECK(path && *path == mapFolder + "/" + name);
    } else {
        FUZZ_CHECK(path && *path == kDevices[number - 1]);
    }
    return 0;
}
