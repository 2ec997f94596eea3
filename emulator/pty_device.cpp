#include "pty_device.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "serial/port_map.h"

namespace emu {

namespace {

// One read of the watch takes many events; reads go on until none is left.
constexpr std::size_t kWatchReadSize = 4096;

std::string systemError(const std::string& what) {
    return what + ": " + std::generic_category().message(errno);
}

std::string readLink(const std::string& path) {
    std::error_code ec;
    auto target = std::filesystem::read_symlink(path, ec);
    return ec ? std::string() : target.string();
}

// Whether a process other than this one has `path` open, as far as /proc shows it: the open
// watch merges an open into an identical one still unread (two programs opening the device in
// quick succession count as one), so a count of nobody is checked against the descriptors
// themselves. Processes whose descriptors we may not read are passed over.
bool AnotherProcessHolds(const std::string& path) {
    namespace fs = std::filesystem;
    const std::string self = std::to_string(::getpid());
    std::error_code ec;
    for (const auto& process : fs::directory_iterator("/proc", ec)) {
        const std::string pid = process.path().filename().string();
        if (pid == self || pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code fdError;
        for (const auto& fd : fs::directory_iterator(process.path() / "fd", fdError)) {
            if (readLink(fd.path().string()) == path) return true;
        }
    }
    return false;
}

}  // namespace

PtyDevice::~PtyDevice() {
    if (m_watch >= 0) ::close(m_watch);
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
    // Our own descriptor keeps the master from ever seeing a hang-up, so the opens and closes of
    // the device are watched instead; set up after our open, every event is someone else's. A
    // failed open (EBUSY) makes no event. Without the watch the emulator serves as before.
    m_watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_watch >= 0 && ::inotify_add_watch(m_watch, m_path.c_str(),
                                            IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0) {
        ::close(m_watch);
        m_watch = -1;
    }
    return true;
}

bool PtyDevice::takeOpenerEvents() {
    alignas(inotify_event) char events[kWatchReadSize];
    bool closed = false;
    for (;;) {
        const ssize_t got = ::read(m_watch, events, sizeof events);
        if (got <= 0) break;
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            if (event->mask & IN_Q_OVERFLOW) m_openersKnown = false;
            if (event->mask & IN_OPEN) ++m_openers;
            if (event->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) {
                if (m_openers > 0) --m_openers;
                closed = true;
            }
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    return closed;
}

bool PtyDevice::releaseAbandonedPort() {
    if (m_watch < 0) return false;
    // After lost events the count may be short, and clearing the flag under a live holder would
    // let anyone in beside it: keep the old behaviour (the flag stays until a restart) instead.
    if (!takeOpenerEvents() || m_openers > 0 || !m_openersKnown) return false;
    int exclusive = 0;
    if (::ioctl(m_device, TIOCGEXCL, &exclusive) != 0 || exclusive == 0) return false;
    // A program that opened the port meanwhile may have set the flag itself: look once more.
    takeOpenerEvents();
    if (m_openers > 0 || !m_openersKnown || AnotherProcessHolds(m_path)) return false;
    return ::ioctl(m_device, TIOCNXCL) == 0;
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
    std::string directory = vk::serial::PortMapDirectory();
    if (directory.empty()) {
        error = kNoPortMapFolder;
        return false;
    }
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

bool RepointPortMapLink(const std::string& name, const std::string& target, std::string& error) {
    const std::string directory = vk::serial::PortMapDirectory();
    if (directory.empty()) {
        error = kNoPortMapFolder;
        return false;
    }
    const std::string link = directory + "/" + name;
    const std::string fresh = directory + "/." + name + ".new-" + std::to_string(::getpid());
    ::unlink(fresh.c_str());
    if (::symlink(target.c_str(), fresh.c_str()) != 0) {
        error = systemError("symlink " + fresh);
        return false;
    }
    if (::rename(fresh.c_str(), link.c_str()) != 0) {
        error = systemError("rename to " + link);
        ::unlink(fresh.c_str());
        return false;
    }
    return true;
}

void PortMapLink::remove() {
    if (m_link.empty()) return;
    if (readLink(m_link) == m_target) ::unlink(m_link.c_str());
    m_link.clear();
}

}  // namespace emu
