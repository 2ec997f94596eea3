// The serial devices of a Linux machine that no COM name reaches, from the terminal class in
// sysfs; and the Bluetooth links among the terminals (rfcomm).

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "serial/platform_port.h"
#include "serial/port_census.h"
#include "serial/port_map.h"

namespace vk::serial {
namespace {

constexpr char kTtyClass[] = "/sys/class/tty";
constexpr char kDeviceDirectory[] = "/dev/";
// The serial core's "type" of a port that has no UART behind it (ttyS4..ttyS31 on most PCs).
constexpr char kNoUart[] = "0";

std::optional<std::string> ReadLine(const std::string& path) {
    std::ifstream file(path);
    std::string line;
    if (!file || !std::getline(file, line)) return std::nullopt;
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

// A terminal of the class that is a serial line with hardware behind it: one with a device (the
// virtual consoles, /dev/tty and the pseudo-terminal multiplexer have none) whose UART, where the
// serial core tells one, is there; or a Bluetooth link.
bool IsSerialHardware(const std::string& name) {
    if (IsRfcommName(name)) return true;
    const std::string entry = std::string(kTtyClass) + "/" + name;
    struct stat device {};
    if (::stat((entry + "/device").c_str(), &device) != 0) return false;
    const auto uart = ReadLine(entry + "/type");
    return !uart || *uart != kNoUart;
}

std::optional<dev_t> DeviceNumber(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISCHR(info.st_mode)) return std::nullopt;
    return info.st_rdev;
}

}  // namespace

std::vector<std::string> PortsBeyondTheList() {
    std::vector<dev_t> named;
    for (const std::string& name : ListedPortNames()) {
        if (const auto path = ResolvePortPath(name)) {
            if (const auto device = DeviceNumber(*path)) named.push_back(*device);
        }
    }
    std::vector<std::string> found;
    DIR* terminals = ::opendir(kTtyClass);
    if (terminals == nullptr) return found;
    while (const dirent* terminal = ::readdir(terminals)) {
        const std::string name = terminal->d_name;
        if (name.empty() || name[0] == '.' || !IsSerialHardware(name)) continue;
        const std::string path = kDeviceDirectory + name;
        const auto device = DeviceNumber(path);
        if (!device || std::find(named.begin(), named.end(), *device) != named.end()) continue;
        // Only what the updater would take for a port once named: never a console or someone's
        // login on a serial line.
        const PortProblem judged = CheckSerialDevice(path);
        if (judged == PortProblem::None || judged == PortProblem::NoPermission) {
            found.push_back(path);
        }
    }
    ::closedir(terminals);
    std::sort(found.begin(), found.end());
    return found;
}

// Whether the terminal device `device` is a Bluetooth link, by its entry in sysfs: the link's
// own name, not a name someone gave it in the port map or under /dev.
bool IsSpeedKeepingBridge(dev_t device) {
    std::array<char, 64> entry{};
    // NOLINTNEXTLINE(cert-err33-c): two 32-bit numbers and the fixed words fit in 64.
    std::snprintf(entry.data(), entry.size(), "/sys/dev/char/%u:%u", major(device), minor(device));
    std::array<char, PATH_MAX> target{};
    const ssize_t length = ::readlink(entry.data(), target.data(), target.size() - 1);
    if (length <= 0) return false;
    const std::string_view path(target.data(), static_cast<std::size_t>(length));
    return IsRfcommName(path.substr(path.rfind('/') + 1));
}

}  // namespace vk::serial
