/*
 * Gives the serial tests a line with no hardware: a raw pseudo-terminal whose master end the test
 * plays, and a temporary config home whose links say which device a port name leads to. A test
 * maps a name to the slave path, lets the code under test open it, then sends and receives on the
 * master. The config home is process-wide, set through XDG_CONFIG_HOME until the map's destructor
 * restores it.
 */
#include "serial/pty_fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>

#include "fixtures/port_names_away.h"

namespace vk::test {

PtyPeer::PtyPeer() {
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0) return;
    termios settings{};
    if (::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0 ||
        ::tcgetattr(m_master, &settings) != 0) {
        ::close(m_master);
        m_master = -1;
        return;
    }
    ::cfmakeraw(&settings);
    ::tcsetattr(m_master, TCSANOW, &settings);
    m_slavePath = ::ptsname(m_master);
}

PtyPeer::~PtyPeer() {
    hangUp();
}

void PtyPeer::send(const Bytes& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t wrote = ::write(m_master, bytes.data() + sent, bytes.size() - sent);
        if (wrote > 0) {
            sent += static_cast<std::size_t>(wrote);
        } else if (errno != EINTR) {
            throw std::runtime_error("pty write failed");
        }
    }
}

Bytes PtyPeer::receive(std::chrono::milliseconds quiet, std::chrono::milliseconds limit) {
    Bytes got;
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return got;
        pollfd readable{m_master, POLLIN, 0};
        // Each chunk restarts the quiet wait, but the limit caps the whole: with quiet 200 and 50
        // ms left, this waits 50.
        const int ready = ::poll(&readable, 1, static_cast<int>(std::min(left, quiet).count()));
        if (ready == 0) return got;
        if (ready < 0 || !(readable.revents & POLLIN)) return got;
        uint8_t buffer[4096];
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n <= 0) return got;
        got.insert(got.end(), buffer, buffer + n);
    }
}

void PtyPeer::hangUp() {
    if (m_master >= 0) ::close(m_master);
    m_master = -1;
}

PortMapDir::PortMapDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vk-ports-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    m_root = pattern;
    m_portsDir = m_root + "/vk540-updater/ports";
    MapEveryNameAway(m_portsDir, absentPath());
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) {
        m_hadConfigHome = true;
        // Copied before setenv, which may invalidate the pointer from getenv.
        m_savedConfigHome = old;
    }
    ::setenv("XDG_CONFIG_HOME", m_root.c_str(), 1);
}

PortMapDir::~PortMapDir() {
    // A variable that was unset must not come back as an empty one.
    if (m_hadConfigHome) {
        ::setenv("XDG_CONFIG_HOME", m_savedConfigHome.c_str(), 1);
    } else {
        ::unsetenv("XDG_CONFIG_HOME");
    }
    std::error_code ignored;
    std::filesystem::remove_all(m_root, ignored);
}

void PortMapDir::map(const std::string& name, const std::string& target) {
    const std::filesystem::path link = m_portsDir + "/" + name;
    std::error_code ignored;
    // Removes the link itself, not its target; create_symlink would throw on an existing name.
    std::filesystem::remove(link, ignored);
    std::filesystem::create_symlink(target, link);
}

}  // namespace vk::test
