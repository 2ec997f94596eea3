/*
 * Runs a dbus-daemon as a child process and serves one object from a second thread, so a test can
 * make blocking calls against it. start() has to succeed before serve(), which connects to the
 * address read from the daemon. The server thread makes, registers and drops the object itself,
 * while serve() waits on a semaphore for the outcome. On destruction that thread finishes first,
 * while the daemon still runs.
 */
#include "qt/private_bus.h"

#include <QDBusConnection>
#include <QEventLoop>
#include <QSemaphore>

namespace vk::test {
namespace {

constexpr int kDaemonStartMs = 5000;
constexpr char kServerConnection[] = "vk540-test-service";

}  // namespace

PrivateBus::~PrivateBus() {
    if (m_server) {
        // Without an event loop the thread can't be reached by quit(); it leaves its sleep loop by
        // this flag.
        m_release = true;
        m_server->quit();
        m_server->wait();
    }
    m_daemon.kill();
    m_daemon.waitForFinished(kDaemonStartMs);
}

bool PrivateBus::start() {
    m_daemon.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--session"), QStringLiteral("--nofork"),
                    QStringLiteral("--print-address")});
    if (!m_daemon.waitForStarted(kDaemonStartMs)) return false;
    // Output may arrive in pieces, so this waits for a whole line.
    while (!m_daemon.canReadLine()) {
        if (!m_daemon.waitForReadyRead(kDaemonStartMs)) return false;
    }
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    return !m_address.isEmpty();
}

bool PrivateBus::serve(const QString& service, const QString& path,
                       std::function<std::unique_ptr<QObject>()> make, bool answering) {
    QSemaphore ready;
    bool served = false;
    // `make` is moved in and `path` copied because the thread outlives this call.
    m_server.reset(QThread::create([&, make = std::move(make), path, answering] {
        QDBusConnection bus = QDBusConnection::connectToBus(m_address, kServerConnection);
        const std::unique_ptr<QObject> object = make();
        const bool taken = bus.registerObject(path, object.get(),
                                              QDBusConnection::ExportAllSlots |
                                                  QDBusConnection::ExportAllProperties) &&
                           bus.registerService(service);
        served = taken;
        ready.release();  // `served` and `ready` are gone from here on
        if (taken && answering) {
            // QThread::quit ends every event loop of the thread, this one included.
            QEventLoop loop;
            loop.exec();
        } else {
            while (!m_release) QThread::msleep(10);
        }
        bus.unregisterObject(path);
        QDBusConnection::disconnectFromBus(kServerConnection);
    }));
    m_server->start();
    ready.acquire();
    return served;
}

}  // namespace vk::test
