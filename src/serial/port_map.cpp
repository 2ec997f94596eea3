#include "serial/port_map.h"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstdlib>

namespace vk::serial {
namespace {

constexpr const char* kPortMapSubdir = "/vk540-updater/ports";

// COM1..COM8 in order, when the port directory does not name them.
constexpr std::array<const char*, 8> kDefaultDevices = {
    "/dev/ttyS0",   "/dev/ttyS1",   "/dev/ttyS2",   "/dev/ttyS3",
    "/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyACM0", "/dev/ttyACM1",
};

// 1..8 for "COM1".."COM8", 0 for anything else ("COM01", "COM9", "com1" included).
int PortNumber(const std::string& name) {
    if (name.size() != 4 || name.compare(0, 3, "COM") != 0) return 0;
    const char digit = name[3];
    if (digit < '1' || digit > '8') return 0;
    return digit - '0';
}

}  // namespace

std::string PortMapDirectory() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/') return std::string(config) + kPortMapSubdir;
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') {
        return std::string(home) + "/.config" + kPortMapSubdir;
    }
    return {};
}

std::optional<std::string> ResolvePortPath(const std::string& name) {
    const int number = PortNumber(name);
    if (number == 0) return std::nullopt;
    const std::string directory = PortMapDirectory();
    if (!directory.empty()) {
        // Any entry of that name wins, a dangling link included: a name mapped to nothing must
        // never fall back to the machine's own device of that number.
        const std::string mapped = directory + "/" + name;
        struct stat entry {};
        if (::lstat(mapped.c_str(), &entry) == 0) return mapped;
        // Only a map that surely has no such entry lets the default through; a folder we may not
        // read, or a path that is not a folder, could hide a link that was meant to win.
        if (errno != ENOENT) return std::nullopt;
    }
    return std::string(kDefaultDevices[number - 1]);
}

}  // namespace vk::serial
