/*
 * Reads one D-Bus property with a blocking call and reduces every outcome to a bool, which starts
 * as false and turns true only on a valid reply holding true.
 */
#include "qt/upower.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QVariant>

namespace vk::qt {
namespace {

constexpr char kPowerService[] = "org.freedesktop.UPower";
constexpr char kPowerPath[] = "/org/freedesktop/UPower";
constexpr char kProperties[] = "org.freedesktop.DBus.Properties";
constexpr char kPrivateBusName[] = "vk540-updater-power";

}  // namespace

bool UPowerOnBattery(const QString& busAddress) {
    QDBusConnection bus = busAddress.isEmpty()
                              ? QDBusConnection::systemBus()
                              : QDBusConnection::connectToBus(busAddress, kPrivateBusName);
    bool onBattery = false;
    if (bus.isConnected()) {
        QDBusMessage call =
            QDBusMessage::createMethodCall(kPowerService, kPowerPath, kProperties, "Get");
        // Get takes the interface, then the property; UPower's interface has the same name as its
        // service.
        call << QString(kPowerService) << QStringLiteral("OnBattery");
        const QDBusReply<QDBusVariant> reply = bus.call(call, QDBus::Block, kOnBatteryReplyLimitMs);
        // Anything but a true boolean (an error, another type) tells nothing.
        if (reply.isValid()) {
            const QVariant value = reply.value().variant();
            // The type is checked first because toBool would also turn a non-zero number into
            // true.
            onBattery = value.typeId() == QMetaType::Bool && value.toBool();
        }
    }
    // Only the named connection is dropped; the shared system bus stays open.
    if (!busAddress.isEmpty()) QDBusConnection::disconnectFromBus(kPrivateBusName);
    return onBattery;
}

}  // namespace vk::qt
