#pragma once
// SIGINT, SIGTERM and SIGHUP end the program as a close of its window does: the monitor stopped
// and the port closed, so that no exclusive flag or lock outlives it. The signal only writes a
// byte to a pipe; the event loop turns it into MainForm::RequestExit on the UI thread. From the
// loader command on, the flash guard holds these signals back instead. A signal that the program
// was started to ignore (nohup, a start in the background) stays ignored.

#include <QObject>
#include <array>
#include <csignal>
#include <functional>

class QSocketNotifier;

namespace vk::qt {

class ExitSignals final : public QObject {
  public:
    // `requestExit` runs on the UI thread for each signal received.
    explicit ExitSignals(std::function<void()> requestExit);
    ~ExitSignals() override;  // the signals' handling from before comes back

    static constexpr std::array kSignals = {SIGINT, SIGTERM, SIGHUP};

  private:
    std::function<void()> m_requestExit;
    QSocketNotifier* m_notifier = nullptr;
    // What each signal did before, to put back, and whether it was taken over at all.
    std::array<struct sigaction, kSignals.size()> m_previous{};
    std::array<bool, kSignals.size()> m_taken{};
};

}  // namespace vk::qt
