// The emulator's end of the line: a pseudo-terminal whose device side the updater opens, and the
// optional link that names it COMn in the updater's port map.
#pragma once

#include <string>

namespace emu {

class PtyDevice {
  public:
    PtyDevice() = default;
    ~PtyDevice();
    PtyDevice(const PtyDevice&) = delete;
    PtyDevice& operator=(const PtyDevice&) = delete;

    // Creates the pseudo-terminal and sets its device side raw before anyone else can open it.
    // The device side stays open here for the whole run, so the updater may close and reopen the
    // port without the master seeing a hang-up. Returns false with a reason in `error`.
    bool open(std::string& error);

    int master() const { return m_master; }
    const std::string& path() const { return m_path; }
    // The speed the updater set on the device side, in bit/s; 0 when unknown.
    int baud() const;

  private:
    int m_master = -1;
    int m_device = -1;
    std::string m_path;
};

class PortMapLink {
  public:
    ~PortMapLink() { remove(); }

    // Links `name` (COM1..COM8) to `target` in $XDG_CONFIG_HOME/vk540-updater/ports (default
    // ~/.config/...). A link that already points at `target` is adopted; anything else at that
    // name is left alone and reported in `error`.
    bool create(const std::string& name, const std::string& target, std::string& error);
    // Removes the link only while it still points at our target.
    void remove();

  private:
    std::string m_link;
    std::string m_target;
};

}  // namespace emu
