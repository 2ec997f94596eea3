// The flash guard on POSIX systems: while the printer is in its loader, no signal that a terminal,
// a shell's job control or a plain kill sends by default may end or stop the program: a closed
// terminal (SIGHUP), Ctrl+C (SIGINT), Ctrl+\ (SIGQUIT), Ctrl+Z (SIGTSTP), a background read or
// write on the terminal (SIGTTIN, SIGTTOU), and SIGTERM.

#include <array>
#include <csignal>

#include "app/system_flash_guard.h"

namespace vk::app {
namespace {

constexpr std::array kGuardedSignals = {SIGINT, SIGHUP, SIGTERM, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU};

class PosixFlashGuard final : public FlashGuard {
  public:
    ~PosixFlashGuard() override { Disarm(); }

    void Arm() override {
        if (m_armed) return;
        m_armed = true;
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        for (std::size_t i = 0; i < kGuardedSignals.size(); ++i)
            sigaction(kGuardedSignals[i], &ignore, &m_previous[i]);
    }

    // The program's own handling comes back (a clean end on SIGTERM, say).
    void Disarm() override {
        if (!m_armed) return;
        m_armed = false;
        for (std::size_t i = 0; i < kGuardedSignals.size(); ++i)
            sigaction(kGuardedSignals[i], &m_previous[i], nullptr);
    }

  private:
    bool m_armed = false;
    std::array<struct sigaction, kGuardedSignals.size()> m_previous{};
};

}  // namespace

std::unique_ptr<FlashGuard> MakeSystemFlashGuard() {
    return std::make_unique<PosixFlashGuard>();
}

}  // namespace vk::app
