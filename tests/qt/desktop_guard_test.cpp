// The login manager's hold during a flash, against a login manager of our own on a private bus:
// what is asked for, that the hold lasts until the guard is disarmed, and that a refusal or a
// missing bus leaves the flash to go on without one, quickly. The fake speaks through Qt's bus, the
// hold through the system's bus library: the two meet only on the wire.

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/texts.h"
#include "qt/private_bus.h"
#include "system/flash_guard.h"
#include "system/login_hold_posix.h"

namespace vk::app {
namespace {

using namespace std::chrono_literals;

struct InhibitCall {
    QString what, who, why, mode;
};

// Answers Inhibit as the login manager does: with the write end of a pipe whose read end it
// keeps, so the test sees the hold end when every copy of that end is closed.
class FakeLoginManager final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

  public:
    explicit FakeLoginManager(bool refuse) : m_refuse(refuse) {}
    ~FakeLoginManager() override {
        for (int fd : readEnds) ::close(fd);
    }

    std::mutex mutex;
    std::vector<InhibitCall> calls;
    std::vector<int> readEnds;

  public slots:
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why,
                                    const QString& mode) {
        std::lock_guard lock(mutex);
        calls.push_back({what, who, why, mode});
        if (m_refuse) {
            sendErrorReply(QDBusError::AccessDenied, QStringLiteral("not for you"));
            return {};
        }
        int ends[2];
        if (::pipe(ends) != 0) return {};
        readEnds.push_back(ends[0]);
        QDBusUnixFileDescriptor hold(ends[1]);  // keeps a duplicate
        ::close(ends[1]);
        return hold;
    }

  private:
    const bool m_refuse;
};

// The fake login manager on a private bus.
class DesktopGuardTest : public ::testing::Test {
  protected:
    // `answering` false: a login manager that has its name on the bus and never answers.
    void startBus(bool refuse, bool answering = true) {
        ASSERT_TRUE(m_bus.start()) << "dbus-daemon did not start";
        m_address = m_bus.address().toStdString();
        ASSERT_TRUE(m_bus.serve(
            QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
            [this, refuse] {
                auto manager = std::make_unique<FakeLoginManager>(refuse);
                m_manager = manager.get();
                return std::unique_ptr<QObject>(std::move(manager));
            },
            answering))
            << "the fake login manager could not take its name";
    }

    std::vector<InhibitCall> calls() {
        std::lock_guard lock(m_manager->mutex);
        return m_manager->calls;
    }
    // True once the last copy of the hold's descriptor is closed, within `limit`.
    bool holdEnded(std::chrono::milliseconds limit) {
        std::lock_guard lock(m_manager->mutex);
        if (m_manager->readEnds.size() != 1) return false;
        pollfd end{m_manager->readEnds.front(), POLLIN, 0};
        return ::poll(&end, 1, static_cast<int>(limit.count())) == 1 &&
               (end.revents & POLLHUP) != 0;
    }

    test::PrivateBus m_bus;
    std::string m_address;
    FakeLoginManager* m_manager = nullptr;
};

TEST_F(DesktopGuardTest, HoldsSleepShutdownIdleAndTheLidUntilDisarmed) {
    startBus(false);
    system::LoginInhibitor guard(app::kFlashGuardReason, m_address);
    guard.Arm();
    ASSERT_TRUE(guard.Held());
    EXPECT_EQ(guard.ArmShortfall(), "");
    const auto asked = calls();
    ASSERT_EQ(asked.size(), 1u);
    // The lid's switch is handled by the login manager itself: a sleep hold alone lets it suspend.
    EXPECT_EQ(asked[0].what, "sleep:shutdown:idle:handle-lid-switch");
    EXPECT_EQ(asked[0].who, "vk540-updater");
    EXPECT_EQ(asked[0].why, QString::fromUtf8(app::kFlashGuardReason));
    EXPECT_EQ(asked[0].mode, "block");
    EXPECT_FALSE(holdEnded(200ms)) << "the hold ended while armed";

    guard.Arm();  // a second arm keeps the one hold
    EXPECT_EQ(calls().size(), 1u);

    guard.Disarm();
    EXPECT_FALSE(guard.Held());
    EXPECT_TRUE(holdEnded(5000ms)) << "the hold outlived the disarm";
}

TEST_F(DesktopGuardTest, TheHoldEndsWithTheGuard) {
    startBus(false);
    {
        system::LoginInhibitor guard(app::kFlashGuardReason, m_address);
        guard.Arm();
        ASSERT_TRUE(guard.Held());
    }
    EXPECT_TRUE(holdEnded(5000ms));
}

// The flash goes on without a hold, and the record can say why.
TEST_F(DesktopGuardTest, ARefusalLeavesTheFlashWithoutAHoldAndSaysWhy) {
    startBus(true);
    system::LoginInhibitor guard(app::kFlashGuardReason, m_address);
    guard.Arm();
    EXPECT_EQ(calls().size(), 1u);
    EXPECT_FALSE(guard.Held());
    const std::string why = guard.ArmShortfall();
    EXPECT_NE(why.find("a closed lid"), std::string::npos) << why;
    EXPECT_NE(why.find("AccessDenied (not for you)"), std::string::npos) << why;
    guard.Disarm();
}

// The printer is in its loader meanwhile: a login manager that hangs costs the flash its bounded
// wait, not the flash.
TEST_F(DesktopGuardTest, ALoginManagerThatNeverAnswersIsGivenUpWithinItsWait) {
    startBus(false, false);
    system::LoginInhibitor guard(app::kFlashGuardReason, m_address);
    const auto start = std::chrono::steady_clock::now();
    guard.Arm();
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(guard.Held());
    EXPECT_GE(waited, 1500ms);
    EXPECT_LT(waited, 10s);
    EXPECT_NE(guard.ArmShortfall().find("a closed lid"), std::string::npos) << guard.ArmShortfall();
}

TEST(DesktopGuardWithoutBus, ReturnsAtOnceWhenNoBusAnswersAndSaysWhy) {
    system::LoginInhibitor guard(app::kFlashGuardReason, "unix:path=/nonexistent/vk540-no-bus");
    const auto start = std::chrono::steady_clock::now();
    guard.Arm();
    EXPECT_FALSE(guard.Held());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_NE(guard.ArmShortfall().find("no system bus"), std::string::npos)
        << guard.ArmShortfall();
}

}  // namespace
}  // namespace vk::app

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include "desktop_guard_test.moc"
