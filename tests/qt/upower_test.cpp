// Whether the computer runs on battery, asked of a power service of our own on a private bus: its
// answer taken as it is, and false at once, or within the limit, where there is no answer. Runs in
// the program of desktop_guard_test.cpp, whose main makes the application object.

#include "qt/upower.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QVariant>
#include <chrono>
#include <memory>

#include "qt/private_bus.h"

namespace vk::qt {
namespace {

using namespace std::chrono_literals;

// UPower's manager object, with only the property asked for.
class FakePower final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.UPower")
    Q_PROPERTY(bool OnBattery READ onBattery)

  public:
    explicit FakePower(bool onBattery) : m_onBattery(onBattery) {}
    bool onBattery() const { return m_onBattery; }

  private:
    const bool m_onBattery;
};

// A service of that name whose property is not a boolean.
class OddPower final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.UPower")
    Q_PROPERTY(QString OnBattery READ onBattery)

  public:
    QString onBattery() const { return QStringLiteral("yes"); }
};

enum class Service { OnBattery, OnMains, OddAnswer, Absent, Hanging };

struct Case {
    const char* what;
    Service service;
    bool expected;
};

TEST(UPowerOnBattery, TakesTheServicesAnswerAndFalseWhereThereIsNone) {
    const Case cases[] = {
        {"on battery", Service::OnBattery, true},
        {"on mains power", Service::OnMains, false},
        {"an answer that is no boolean", Service::OddAnswer, false},
        {"no power service", Service::Absent, false},
        {"a power service that never answers", Service::Hanging, false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        test::PrivateBus bus;
        ASSERT_TRUE(bus.start()) << "dbus-daemon did not start";
        if (row.service != Service::Absent) {
            const bool answering = row.service != Service::Hanging;
            ASSERT_TRUE(bus.serve(
                QStringLiteral("org.freedesktop.UPower"), QStringLiteral("/org/freedesktop/UPower"),
                [&]() -> std::unique_ptr<QObject> {
                    if (row.service == Service::OddAnswer) return std::make_unique<OddPower>();
                    return std::make_unique<FakePower>(row.service == Service::OnBattery);
                },
                answering));
        }
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(UPowerOnBattery(bus.address()), row.expected);
        // The operator waits for this before the questions: never much beyond the limit.
        EXPECT_LT(std::chrono::steady_clock::now() - start,
                  std::chrono::milliseconds(kOnBatteryReplyLimitMs) + 1s);
    }
}

TEST(UPowerOnBattery, FalseAtOnceWithoutABus) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(UPowerOnBattery(QStringLiteral("unix:path=/nonexistent/vk540-no-bus")));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

}  // namespace
}  // namespace vk::qt

#include "upower_test.moc"
