#pragma once
// Pseudo-terminals standing in for serial ports, and a private port map that points every port
// name away from the machine's own devices.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace vk::test {

using Bytes = std::vector<uint8_t>;

// The printer's end of a pseudo-terminal: the master. The link opens slavePath().
class PtyPeer {
  public:
    PtyPeer();  // raw from the start: a new pseudo-terminal is cooked and echoes
    ~PtyPeer();
    PtyPeer(const PtyPeer&) = delete;
    PtyPeer& operator=(const PtyPeer&) = delete;

    bool valid() const { return m_master >= 0; }
    int master() const { return m_master; }
    const std::string& slavePath() const { return m_slavePath; }

    void send(const Bytes& bytes);
    // Everything that arrives until `quiet` passes without a byte (or `limit` in all).
    Bytes receive(std::chrono::milliseconds quiet = std::chrono::milliseconds{100},
                  std::chrono::milliseconds limit = std::chrono::milliseconds{2000});
    // Hangs up the line: the link's side then fails its reads.
    void hangUp();

  private:
    int m_master = -1;
    std::string m_slavePath;
};

// A private $XDG_CONFIG_HOME whose port directory maps every listed name to a path that does not
// exist until map() points a name somewhere. Restores the environment when it goes.
class PortMapDir {
  public:
    PortMapDir();
    ~PortMapDir();
    PortMapDir(const PortMapDir&) = delete;
    PortMapDir& operator=(const PortMapDir&) = delete;

    void map(const std::string& name, const std::string& target);
    const std::string& root() const { return m_root; }
    std::string absentPath() const { return m_root + "/absent"; }

  private:
    std::string m_root;
    std::string m_portsDir;
    std::string m_savedConfigHome;
    bool m_hadConfigHome = false;
};

}  // namespace vk::test
