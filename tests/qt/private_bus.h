#pragma once
// A D-Bus of the test's own (a dbus-daemon started for it) with one object served from a thread of
// its own, standing in for a system service: the calls under test block the thread that makes them.

#include <QObject>
#include <QProcess>
#include <QString>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>

namespace vk::test {

class PrivateBus {
  public:
    PrivateBus() = default;
    ~PrivateBus();  // the server thread ends first, then the daemon
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // Starts the daemon; false when it cannot.
    bool start();
    const QString& address() const { return m_address; }

    // Serves the object that `make` creates on the server thread (the object's slots, signals and
    // properties) at `path`, under the name `service`. With `answering` false the name and the
    // object are there but the thread never runs its event loop: a service that hangs. False when
    // the name or path could not be taken. `make`'s object lives until the bus goes.
    bool serve(const QString& service, const QString& path,
               std::function<std::unique_ptr<QObject>()> make, bool answering = true);

  private:
    QProcess m_daemon;
    QString m_address;
    std::unique_ptr<QThread> m_server;
    std::atomic<bool> m_release{false};
};

}  // namespace vk::test
