#pragma once
// What keeps a flash from being cut off from outside the window while the printer is in its
// loader: a closed terminal, Ctrl+C, the end of the session. One implementation per operating
// system, chosen by the build. UI thread.

#include <memory>

namespace vk::app {

class FlashGuard {
public:
    virtual ~FlashGuard() = default;
    // From the moment the printer is handed to its loader.
    virtual void Arm() = 0;
    // Only when the printer did not accept the command that enters its loader.
    virtual void Disarm() = 0;
};

// This system's guard.
std::unique_ptr<FlashGuard> MakeFlashGuard();

}  // namespace vk::app
