#pragma once
// The desktop's part of the flash guard on Linux: while the printer is in its loader, the login
// manager holds off sleep, shutdown, the idle actions (a blank screen that locks the session, say)
// and its handling of a closed lid for this program, asked over the system bus. Where no login
// manager answers, the flash goes on as it would without one, and ArmShortfall says so for the
// record. UI thread.

#include <QDBusUnixFileDescriptor>
#include <QString>
#include <memory>
#include <string>

#include "app/flash_guard.h"

namespace vk::qt {

class LoginInhibitor final : public app::FlashGuard {
  public:
    // `busAddress`: the bus the login manager is on; empty: the system bus.
    explicit LoginInhibitor(QString busAddress = {});
    ~LoginInhibitor() override;

    // Asks for the hold; a refusal or no answer leaves it unheld.
    void Arm() override;
    // Lets it go: the login manager ends the hold when the last copy of its descriptor closes.
    void Disarm() override;

    // Why the last Arm took no hold; empty while the hold is held or before any Arm.
    std::string ArmShortfall() const override { return m_shortfall; }

    bool Held() const { return m_hold.isValid(); }

  private:
    QString m_busAddress;
    QDBusUnixFileDescriptor m_hold;
    std::string m_shortfall;
};

}  // namespace vk::qt
