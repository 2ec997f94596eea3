#include "serial/kernel_tty_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>

namespace vk::serial {
namespace {

// A sysfs attribute is a page at most; the console list and a device number are a few bytes.
constexpr std::size_t kAttributeSize = 4096;
constexpr std::size_t kReadChunk = 1024;

std::string Under(std::string_view root, std::string_view path) {
    return std::string(root) + std::string(path);
}

std::string_view Trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t\n");
    if (first == std::string_view::npos) return {};
    const std::size_t last = text.find_last_not_of(" \t\n");
    return text.substr(first, last - first + 1);
}

// "MAJ:MIN" as sysfs writes a device's `dev`; false when the text is anything else.
bool ParseDeviceNumber(std::string_view text, dev_t& device) {
    text = Trimmed(text);
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return false;
    unsigned deviceMajor = 0;
    unsigned deviceMinor = 0;
    const char* const majorEnd = text.data() + colon;
    const char* const minorEnd = text.data() + text.size();
    if (const auto [at, error] = std::from_chars(text.data(), majorEnd, deviceMajor);
        error != std::errc{} || at != majorEnd) {
        return false;
    }
    if (const auto [at, error] = std::from_chars(majorEnd + 1, minorEnd, deviceMinor);
        error != std::errc{} || at != minorEnd) {
        return false;
    }
    device = makedev(deviceMajor, deviceMinor);
    return true;
}

// The number of the terminal called `name` in /sys/class/tty; false when there is none. A name
// that would lead out of that folder is none.
bool TerminalNumber(std::string_view name, std::string_view root, dev_t& device) {
    if (name.empty() || name.find('/') != std::string_view::npos || name == "." || name == "..") {
        return false;
    }
    const std::string text =
        ReadSmallFile(Under(root, "/sys/class/tty/") + std::string(name) + "/dev", kAttributeSize);
    return ParseDeviceNumber(text, device);
}

}  // namespace

std::string ReadSmallFile(const std::string& path, std::size_t limit) {
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return text;
    std::array<char, kReadChunk> chunk{};
    while (text.size() < limit) {
        const ssize_t got = ::read(fd, chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        text.append(chunk.data(), static_cast<std::size_t>(got));
    }
    ::close(fd);
    return text;
}

bool IsKernelConsole(dev_t device, std::string_view root) {
    const std::string active =
        ReadSmallFile(Under(root, "/sys/class/tty/console/active"), kAttributeSize);
    std::string_view names = active;
    while (!names.empty()) {
        const std::size_t start = names.find_first_not_of(" \t\n");
        if (start == std::string_view::npos) break;
        names.remove_prefix(start);
        const std::size_t stop = names.find_first_of(" \t\n");
        const std::string_view name = names.substr(0, stop);
        names = stop == std::string_view::npos ? std::string_view{} : names.substr(stop);
        dev_t console = 0;
        if (TerminalNumber(name, root, console) && console == device) return true;
    }
    // The system console's own number (5:1) leads on to the names above; any other number at
    // /dev/console is the device it stands for.
    constexpr unsigned kConsoleMajor = 5;
    constexpr unsigned kConsoleMinor = 1;
    struct stat console {};
    return ::stat(Under(root, "/dev/console").c_str(), &console) == 0 && S_ISCHR(console.st_mode) &&
           console.st_rdev != makedev(kConsoleMajor, kConsoleMinor) && console.st_rdev == device;
}

bool HasNoUart(dev_t device, std::string_view root) {
    char entry[64];
    // NOLINTNEXTLINE(cert-err33-c): two 32-bit numbers and the fixed words fit in 64.
    std::snprintf(entry, sizeof entry, "/sys/dev/char/%u:%u/type", major(device), minor(device));
    // Only the serial core's ports have the attribute; 0 is its PORT_UNKNOWN.
    const std::string type = ReadSmallFile(Under(root, entry), kAttributeSize);
    return !type.empty() && Trimmed(type) == "0";
}

}  // namespace vk::serial
