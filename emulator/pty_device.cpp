#include "pty_device.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>

namespace emu {

namespace {

std::string systemError(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

std::string readLink(const std::string& path) {
    std::error_code ec;
    auto target = std::filesystem::read_symlink(path, ec);
    return ec ? std::string() : target.string();
}

std::string portMapDirectory() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    if (config && config[0] == '/') {
        base = config;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home ? home : "") + "/.config";
    }
    return base + "/vk540-updater/ports";
}

}  // namespace

PtyDevice::~PtyDevice() {
    if (m_device >= 0) ::close(m_device);
    if (m_master >= 0) ::close(m_master);
}

bool PtyDevice::open(std::string& error) {
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0) {
        error = systemError("posix_openpt");
        return false;
    }
    char name[256];
    if (::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0 ||
        ::ptsname_r(m_master, name, sizeof name) != 0) {
        error = systemError("pseudo-terminal setup");
        return false;
    }
    m_path = name;
    m_device = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios tio{};
    if (m_device < 0 || ::tcgetattr(m_device, &tio) != 0) {
        error = systemError("open " + m_path);
        return false;
    }
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    ::cfsetspeed(&tio, B9600);
    if (::tcsetattr(m_device, TCSANOW, &tio) != 0) {
        error = systemError("raw mode on " + m_path);
        return false;
    }
    // A reply that nobody reads must never block the emulator.
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    return true;
}

int PtyDevice::baud() const {
    static constexpr std::pair<speed_t, int> kSpeeds[] = {
        {B1200, 1200},     {B2400, 2400},     {B4800, 4800},     {B9600, 9600},
        {B19200, 19200},   {B38400, 38400},   {B57600, 57600},   {B115200, 115200},
        {B230400, 230400}, {B460800, 460800}, {B921600, 921600},
    };
    // On Linux the master reports the settings made on the device side.
    termios tio{};
    if (::tcgetattr(m_master, &tio) != 0) return 0;
    speed_t speed = ::cfgetospeed(&tio);
    for (auto [code, bits] : kSpeeds)
        if (code == speed) return bits;
    return 0;
}

bool PortMapLink::create(const std::string& name, const std::string& target, std::string& error) {
    std::string directory = portMapDirectory();
    std::error_code ec;
    std::filesystem::create_directories(directory, ec);
    if (ec) {
        error = "cannot create " + directory + ": " + ec.message();
        return false;
    }
    std::string link = directory + "/" + name;
    struct stat info {};
    if (::lstat(link.c_str(), &info) == 0) {
        std::string existing = readLink(link);
        if (existing != target) {
            error = link + " already exists" +
                    (existing.empty() ? std::string() : " and points at " + existing) +
                    "; remove it or choose another name";
            return false;
        }
    } else if (::symlink(target.c_str(), link.c_str()) != 0) {
        error = systemError("symlink " + link);
        return false;
    }
    m_link = link;
    m_target = target;
    return true;
}

void PortMapLink::remove() {
    if (m_link.empty()) return;
    if (readLink(m_link) == m_target) ::unlink(m_link.c_str());
    m_link.clear();
}

}  // namespace emu
