#pragma once
// SIGINT, SIGTERM and SIGHUP end the program as a close of its window does: the monitor stopped
// and the port closed, so that no exclusive flag or lock outlives it. The signal only writes a
// byte to a pipe; the event loop turns it into MainForm::RequestExit on the UI thread. From the
// loader command on, the flash guard ignores these signals instead.

#include <QObject>
#include <functional>

class QSocketNotifier;

namespace vk::qt {

class ExitSignals final : public QObject {
  public:
    // `requestExit` runs on the UI thread for each signal received.
    explicit ExitSignals(std::function<void()> requestExit);
    ~ExitSignals() override;  // the signals' default handling comes back

  private:
    std::function<void()> m_requestExit;
    QSocketNotifier* m_notifier = nullptr;
};

}  // namespace vk::qt
