#include "qt/exit_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <array>
#include <csignal>

namespace vk::qt {
namespace {

constexpr std::array kExitSignals = {SIGINT, SIGTERM, SIGHUP};

// The pipe's two ends; a signal handler may only write.
int SignalPipe[2] = {-1, -1};

void OnExitSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(SignalPipe[1], &byte, 1);
}

}  // namespace

ExitSignals::ExitSignals(std::function<void()> requestExit) : m_requestExit(std::move(requestExit)) {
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
    for (int signal : kExitSignals) sigaction(signal, &handler, nullptr);
}

ExitSignals::~ExitSignals() {
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    for (int signal : kExitSignals) sigaction(signal, &standard, nullptr);
    for (int& end : SignalPipe) {
        if (end >= 0) ::close(end);
        end = -1;
    }
}

}  // namespace vk::qt
