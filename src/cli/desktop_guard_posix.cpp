// The desktop's part of the command line's flash guard on Linux: the login manager's hold against
// sleep, shutdown, the idle actions and a closed lid, asked over the system bus as the window asks
// it.

#include <memory>

#include "app/texts.h"
#include "cli/console.h"
#include "system/login_hold_posix.h"

namespace vk::cli {

std::unique_ptr<system::FlashGuard> MakeDesktopGuard() {
    return std::make_unique<system::LoginInhibitor>(app::kFlashGuardReason);
}

}  // namespace vk::cli
