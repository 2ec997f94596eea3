#include "qt/exit_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <array>
#include <cerrno>
#include <csignal>

namespace vk::qt {
namespace {

// The pipe's two ends; a signal handler may only write.
int SignalPipe[2] = {-1, -1};

void OnExitSignal(int) {
    // The interrupted code may be about to read errno.
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(SignalPipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

ExitSignals::ExitSignals(std::function<void()> requestExit)
    : m_requestExit(std::move(requestExit)) {
    if (::pipe2(SignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    m_notifier = new QSocketNotifier(SignalPipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        char bytes[16];
        while (::read(SignalPipe[0], bytes, sizeof bytes) > 0) {
        }
        m_requestExit();
    });
    struct sigaction handler {};
    handler.sa_handler = OnExitSignal;
    sigemptyset(&handler.sa_mask);
    handler.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        // A signal the program was started to ignore (nohup, a start in the background) stays
        // ignored: that is what whoever started it asked for.
        m_taken[i] = sigaction(kSignals[i], nullptr, &m_previous[i]) == 0 &&
                     m_previous[i].sa_handler != SIG_IGN &&
                     sigaction(kSignals[i], &handler, nullptr) == 0;
    }
}

ExitSignals::~ExitSignals() {
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        if (m_taken[i]) sigaction(kSignals[i], &m_previous[i], nullptr);
        m_taken[i] = false;
    }
    for (int& end : SignalPipe) {
        if (end >= 0) ::close(end);
        end = -1;
    }
}

}  // namespace vk::qt
