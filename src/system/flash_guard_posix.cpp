// The flash guard on POSIX systems: while the printer is in its loader, no signal that a terminal,
// a shell's job control, a broken pipe or a plain kill sends by default may end or stop the
// program: a closed terminal (SIGHUP), Ctrl+C (SIGINT), Ctrl+\ (SIGQUIT), Ctrl+Z (SIGTSTP), a
// background read or write on the terminal (SIGTTIN, SIGTTOU), a write to a reader that is gone
// (SIGPIPE), and SIGTERM. The three that ask the program to end are noted rather than dropped:
// when the printer then turns out not to have entered its loader, the program still ends.

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>

#include "system/system_flash_guard.h"

namespace vk::system {
namespace {

// Requests to end, held back while armed.
constexpr std::array kStopSignals = {SIGINT, SIGTERM, SIGHUP};
// Ignored while armed.
constexpr std::array kIgnoredSignals = {SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGPIPE};
constexpr std::size_t kGuardedCount = kStopSignals.size() + kIgnoredSignals.size();

// Set by the handler; one guard is armed at a time (the program's one update).
std::atomic<bool> g_stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler may store it");

void NoteStopRequest(int) {
    const int saved = errno;
    g_stopRequested.store(true);
    errno = saved;
}

class PosixFlashGuard final : public FlashGuard {
  public:
    ~PosixFlashGuard() override { Disarm(); }

    void Arm() override {
        if (m_armed) return;
        m_armed = true;
        g_stopRequested.store(false);
        struct sigaction note {};
        note.sa_handler = NoteStopRequest;
        sigemptyset(&note.sa_mask);
        note.sa_flags = SA_RESTART;
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        std::size_t slot = 0;
        for (const int signal : kStopSignals) {
            struct sigaction& previous = m_previous[slot++];
            sigaction(signal, nullptr, &previous);
            // A signal the program was started to ignore (nohup) asks for nothing.
            sigaction(signal, previous.sa_handler == SIG_IGN ? &ignore : &note, nullptr);
        }
        for (const int signal : kIgnoredSignals) sigaction(signal, &ignore, &m_previous[slot++]);
    }

    // The program's own handling comes back (a clean end on SIGTERM, say).
    void Disarm() override {
        if (!m_armed) return;
        m_armed = false;
        std::size_t slot = 0;
        for (const int signal : kStopSignals) sigaction(signal, &m_previous[slot++], nullptr);
        for (const int signal : kIgnoredSignals) sigaction(signal, &m_previous[slot++], nullptr);
    }

    bool StopRequestedWhileArmed() const override { return g_stopRequested.load(); }

  private:
    bool m_armed = false;
    std::array<struct sigaction, kGuardedCount> m_previous{};
};

}  // namespace

std::unique_ptr<FlashGuard> MakeSystemFlashGuard() {
    return std::make_unique<PosixFlashGuard>();
}

}  // namespace vk::system
