#pragma once
// The desktop's part of the flash guard on Linux: while the printer is in its loader, the login
// manager holds off sleep, shutdown, the idle actions (a blank screen that locks the session, say)
// and its handling of a closed lid for this program, asked over the system bus. Where no login
// manager answers, the flash goes on as it would without one, and ArmShortfall says so for the
// record. Both faces use it: it needs no toolkit, only the system's bus library. One thread.

#include <string>

#include "system/flash_guard.h"

namespace vk::system {

class LoginInhibitor final : public FlashGuard {
  public:
    // `reason`: what the desktop shows someone who asks for sleep or shutdown during the hold.
    // `busAddress`: the bus the login manager is on (a D-Bus address); empty: the system bus.
    explicit LoginInhibitor(std::string reason, std::string busAddress = {});
    ~LoginInhibitor() override;
    LoginInhibitor(const LoginInhibitor&) = delete;
    LoginInhibitor& operator=(const LoginInhibitor&) = delete;

    // Asks for the hold; a refusal or no answer leaves it unheld.
    void Arm() override;
    // Lets it go: the login manager ends the hold when the last copy of its descriptor closes.
    void Disarm() override;

    // Why the last Arm took no hold; empty while the hold is held or before any Arm.
    std::string ArmShortfall() const override { return m_shortfall; }

    bool Held() const { return m_hold >= 0; }

  private:
    std::string m_reason;
    std::string m_busAddress;
    int m_hold = -1;  // the login manager's descriptor, ours to close
    std::string m_shortfall;
};

}  // namespace vk::system
