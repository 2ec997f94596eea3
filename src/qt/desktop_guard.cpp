#include "qt/desktop_guard.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusReply>

#include "app/flash_guard.h"
#include "app/texts.h"

namespace vk::qt {
namespace {

constexpr char kLoginService[] = "org.freedesktop.login1";
constexpr char kLoginPath[] = "/org/freedesktop/login1";
constexpr char kLoginManager[] = "org.freedesktop.login1.Manager";
// A login manager that blocks rather than delays; an idle hold keeps the screen from locking the
// session in the middle of a flash. A closed lid suspends by the login manager's own handling of
// the switch, which a sleep hold alone does not stop.
constexpr char kHeldActions[] = "sleep:shutdown:idle:handle-lid-switch";
constexpr char kHoldMode[] = "block";
constexpr char kWho[] = "vk540-updater";
// The printer is in its loader while the UI thread waits for this answer.
constexpr int kInhibitReplyLimitMs = 2000;
constexpr char kPrivateBusName[] = "vk540-updater-login";

}  // namespace

LoginInhibitor::LoginInhibitor(QString busAddress) : m_busAddress(std::move(busAddress)) {}

LoginInhibitor::~LoginInhibitor() {
    Disarm();
    if (!m_busAddress.isEmpty()) QDBusConnection::disconnectFromBus(kPrivateBusName);
}

void LoginInhibitor::Arm() {
    if (Held()) return;
    m_shortfall.clear();
    auto unheld = [this](const QString& why) {
        m_shortfall = "no hold against sleep, shutdown, the idle actions or a closed lid: " +
                      why.toStdString();
    };
    QDBusConnection bus = m_busAddress.isEmpty()
                              ? QDBusConnection::systemBus()
                              : QDBusConnection::connectToBus(m_busAddress, kPrivateBusName);
    if (!bus.isConnected()) {
        unheld("no system bus (" + bus.lastError().message() + ")");
        return;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(kLoginService, kLoginPath, kLoginManager, "Inhibit");
    call << QString(kHeldActions) << QString(kWho) << QString::fromUtf8(app::kFlashGuardReason)
         << QString(kHoldMode);
    const QDBusReply<QDBusUnixFileDescriptor> reply =
        bus.call(call, QDBus::Block, kInhibitReplyLimitMs);
    if (reply.isValid() && reply.value().isValid()) {
        m_hold = reply.value();
        return;
    }
    unheld(reply.isValid() ? QStringLiteral("its answer carried no hold")
                           : reply.error().name() + " (" + reply.error().message() + ")");
}

void LoginInhibitor::Disarm() {
    // The object holds its own duplicate of the descriptor and closes it when emptied.
    m_hold = QDBusUnixFileDescriptor();
}

}  // namespace vk::qt
