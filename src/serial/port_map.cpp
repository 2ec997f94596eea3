#include "serial/port_map.h"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <utility>

#include "serial/port_names.h"

namespace vk::serial {
namespace {

constexpr const char* kPortMapSubdir = "/vk540-updater/ports";

// The listed names in order, when the port directory does not name them.
constexpr std::array kDefaultDevices = {
    "/dev/ttyS0",   "/dev/ttyS1",   "/dev/ttyS2",   "/dev/ttyS3",
    "/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyACM0", "/dev/ttyACM1",
};
static_assert(kDefaultDevices.size() == kListedPorts, "every listed name has its usual device");

enum class FolderState { Present, Missing, Unreadable };

// Walks `directory` from the root. A component that is simply not there means there is no map;
// a link that leads nowhere (or in a loop), a file where a folder belongs, or a component we may
// not look at means the map exists in some form we cannot read.
FolderState ExamineFolder(const std::string& directory) {
    if (directory.empty() || directory[0] != '/') return FolderState::Missing;
    std::size_t end = 0;
    while (end != std::string::npos) {
        end = directory.find('/', end + 1);
        const std::string prefix = directory.substr(0, end);
        struct stat entry {};
        if (::lstat(prefix.c_str(), &entry) != 0) {
            return errno == ENOENT ? FolderState::Missing : FolderState::Unreadable;
        }
        if (S_ISLNK(entry.st_mode) && ::stat(prefix.c_str(), &entry) != 0) {
            return FolderState::Unreadable;
        }
        if (!S_ISDIR(entry.st_mode)) return FolderState::Unreadable;
    }
    return FolderState::Present;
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

PortPath LookUpPort(const std::string& name) {
    const unsigned number = PortNumber(name);
    if (number == 0) return {};
    // A name above the listed ones has no usual device: only the map can give it one.
    const std::string usual = number <= kDefaultDevices.size() ? kDefaultDevices[number - 1] : "";
    auto usualOrNone = [&usual]() -> PortPath {
        if (usual.empty()) return {PortLookup::NotAName, {}};
        return {PortLookup::Usual, usual};
    };
    const std::string directory = PortMapDirectory();
    switch (ExamineFolder(directory)) {
        case FolderState::Missing:
            return usualOrNone();
        case FolderState::Unreadable:
            return {PortLookup::Unreadable, {}};
        case FolderState::Present:
            break;
    }
    // Any entry of that name wins, a dangling link included: a name mapped to nothing must never
    // fall back to the machine's own device of that number.
    const std::string mapped = directory + "/" + name;
    struct stat entry {};
    if (::lstat(mapped.c_str(), &entry) == 0) return {PortLookup::Mapped, mapped};
    if (errno == ENOENT) return usualOrNone();
    return {PortLookup::Unreadable, {}};
}

std::optional<std::string> ResolvePortPath(const std::string& name) {
    PortPath found = LookUpPort(name);
    if (found.lookup == PortLookup::Mapped || found.lookup == PortLookup::Usual) {
        return std::move(found.path);
    }
    return std::nullopt;
}

}  // namespace vk::serial
