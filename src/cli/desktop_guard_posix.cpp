// The desktop's part of the command line's flash guard on Linux: the login manager's hold against
// sleep, shutdown, the idle actions and a closed lid, asked over the system bus as the window asks
// it.

#include <memory>

#include "app/login_hold_posix.h"
#include "cli/console.h"

namespace vk::cli {

std::unique_ptr<app::FlashGuard> MakeDesktopGuard() {
    return std::make_unique<app::LoginInhibitor>();
}

}  // namespace vk::cli
