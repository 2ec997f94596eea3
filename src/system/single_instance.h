#pragma once
// One updater window at a time: a second window on the same printers would only show an empty
// port list (the first holds its port) and invite two updates. The first start takes a lock that
// the system gives back when the process ends, however it ends; a later start finds it taken, asks
// the first to come to the front, says so in a box and ends with kExitAlreadyRunning.
// Linux: flock on a regular file in the runtime folder ($XDG_RUNTIME_DIR, when it is the user's
// alone; else the program's state folder), opened without following a link and without blocking;
// the first listens on a local socket beside it, and a later start's knock there brings its window
// to the front. Windows: a named mutex in the session's namespace; the later start brings the first
// window to the front itself. vk540-cli takes no part: it may run beside the window, and a port the
// window holds is refused by the port's own exclusive open. Main thread.

#include <string>

namespace vk::system {

class SingleInstance {
  public:
    enum class Claim {
        First,      // this is the only updater
        Second,     // another updater holds the lock
        Unguarded,  // no lock could be taken (no runtime folder, something else at its name):
                    // the start goes on, as it did before there was a lock
    };

    // Takes the lock. `folder`: where the lock and the socket live; empty: the system's place.
    explicit SingleInstance(const std::string& folder = {});
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    Claim claim() const { return m_claim; }
    // Unguarded: why, in a technician's words.
    const std::string& why() const { return m_why; }
    // What the operator should know of the lock's place whatever the claim (a runtime folder
    // passed over for another); empty when nothing.
    const std::string& note() const { return m_note; }

    // Second: asks the first updater to bring its window to the front (on Windows the window of
    // class `windowClass`). False when it could not be asked.
    bool AskFirstToShow(const std::string& windowClass);

    // First: a descriptor that becomes readable when a later start knocks (-1 where knocks do
    // not come this way), and the taking of one knock (true when there was one).
    int knockDescriptor() const { return m_listener; }
    bool TakeKnock();

  private:
    Claim m_claim = Claim::Unguarded;
    std::string m_why;
    std::string m_note;
    std::string m_place;       // POSIX: the folder of the lock and the socket
    std::string m_socketPath;  // POSIX: the socket the first start listens on, while it does
    int m_lock = -1;           // POSIX: the locked file
    int m_listener = -1;       // POSIX: the socket the first start listens on
    [[maybe_unused]] void* m_mutex = nullptr;  // Windows: the named mutex's handle
};

}  // namespace vk::system
