// The flash guard on POSIX systems: a closed terminal (SIGHUP) or Ctrl+C in it (SIGINT) must not
// kill a program that is writing a printer's flash.

#include <csignal>

#include "app/flash_guard.h"

namespace vk::app {
namespace {

class PosixFlashGuard final : public FlashGuard {
  public:
    ~PosixFlashGuard() override { Disarm(); }

    void Arm() override {
        if (m_armed) return;
        m_armed = true;
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGINT, &ignore, &m_oldInt);
        sigaction(SIGHUP, &ignore, &m_oldHup);
    }

    void Disarm() override {
        if (!m_armed) return;
        m_armed = false;
        sigaction(SIGINT, &m_oldInt, nullptr);
        sigaction(SIGHUP, &m_oldHup, nullptr);
    }

  private:
    bool m_armed = false;
    struct sigaction m_oldInt {};
    struct sigaction m_oldHup {};
};

}  // namespace

std::unique_ptr<FlashGuard> MakeFlashGuard() {
    return std::make_unique<PosixFlashGuard>();
}

}  // namespace vk::app
