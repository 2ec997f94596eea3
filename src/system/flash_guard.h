#pragma once
// What keeps a flash from being cut off from outside the window while the printer is in its
// loader: a closed terminal, Ctrl+C, sleep, shutdown, the end of the session. One implementation
// per operating system, chosen by the build, and what the face adds for its desktop. UI thread.

#include <memory>
#include <string>

namespace vk::system {

class FlashGuard {
  public:
    virtual ~FlashGuard() = default;
    // From the moment the printer is handed to its loader.
    virtual void Arm() = 0;
    // Only when the printer did not accept the command that enters its loader.
    virtual void Disarm() = 0;
    // True when the program was asked to end (a stop or termination signal, a closed terminal)
    // while the guard was armed: the request was held back then, and the caller acts on it once
    // the guard is disarmed. Cleared by the next Arm.
    virtual bool StopRequestedWhileArmed() const { return false; }
    // What the last Arm could not hold off, in a technician's words for the record; empty when
    // it took all it asks for.
    virtual std::string ArmShortfall() const { return {}; }
};

// This system's guard, armed and disarmed together with `faceGuard` (may be empty): what the
// face's desktop offers beside the system's own means.
std::unique_ptr<FlashGuard> MakeFlashGuard(std::unique_ptr<FlashGuard> faceGuard = nullptr);

}  // namespace vk::system
