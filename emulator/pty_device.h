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

    // Readable when someone opened or closed the device side; -1 when the system cannot tell.
    int openerWatch() const { return m_watch; }
    // Takes the opens and closes noted on openerWatch(). When the last opener other than the
    // emulator has gone, clears the exclusive flag it may have left: with our own descriptor the
    // pseudo-terminal lives on, and the flag with it, refusing a normal user's next open (EBUSY).
    // True when a flag was found set and cleared: the updater went away without closing the port.
    bool releaseAbandonedPort();

  private:
    // Counts the opens and closes noted so far; true when a close was among them.
    bool takeOpenerEvents();

    int m_master = -1;
    int m_device = -1;
    int m_watch = -1;
    int m_openers = 0;  // descriptors on the device side besides m_device
    bool m_openersKnown = true;
    std::string m_path;
};

// Why there is no port-map folder to link in or to print.
inline constexpr const char* kNoPortMapFolder =
    "no port map: neither XDG_CONFIG_HOME (absolute) nor HOME is set";

// Points the port map's `name` (a listed name) at `target` at once, whatever it led to before (the
// new link is put in place by a rename, so a reader never finds the name missing), as a mapping
// helper run again would. Returns false with a reason in `error`.
bool RepointPortMapLink(const std::string& name, const std::string& target, std::string& error);

class PortMapLink {
  public:
    ~PortMapLink() { remove(); }

    // Links `name` (a listed name) to `target` in the updater's port-map folder
    // (vk::serial::PortMapDirectory). A link that already points at `target` is adopted; anything
    // else at that name is left alone and reported in `error`.
    bool create(const std::string& name, const std::string& target, std::string& error);
    // Removes the link only while it still points at our target.
    void remove();

  private:
    std::string m_link;
    std::string m_target;
};

}  // namespace emu
