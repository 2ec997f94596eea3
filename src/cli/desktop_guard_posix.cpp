// The desktop's part of the command line's flash guard on Linux: the login manager's hold against
// sleep, shutdown, the idle actions and a closed lid, asked over the system bus as the window asks
// it. Qt's bus needs an application object on its thread, which a terminal program otherwise has
// no use for; one is made for the hold, with no display.

#include <QCoreApplication>
#include <memory>

#include "cli/console.h"
#include "qt/desktop_guard.h"

namespace vk::cli {
namespace {

class LoginHold final : public app::FlashGuard {
  public:
    void Arm() override {
        if (QCoreApplication::instance() == nullptr) {
            m_application = std::make_unique<QCoreApplication>(m_argc, m_argv);
        }
        if (!m_inhibitor) m_inhibitor = std::make_unique<qt::LoginInhibitor>();
        m_inhibitor->Arm();
    }
    void Disarm() override {
        if (m_inhibitor) m_inhibitor->Disarm();
    }
    std::string ArmShortfall() const override {
        return m_inhibitor ? m_inhibitor->ArmShortfall() : std::string();
    }

  private:
    // The application object outlives the hold, which goes first.
    int m_argc = 1;
    char m_name[10] = "vk540-cli";
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QCoreApplication> m_application;
    std::unique_ptr<qt::LoginInhibitor> m_inhibitor;
};

}  // namespace

std::unique_ptr<app::FlashGuard> MakeDesktopGuard() {
    return std::make_unique<LoginHold>();
}

}  // namespace vk::cli
