// The command line's flash guard on Windows is the system's alone: it ignores the console's
// Ctrl+C, Ctrl+Break and close, and keeps the computer awake (system/flash_guard_win32.cpp).

#include "cli/console.h"

namespace vk::cli {

std::unique_ptr<system::FlashGuard> MakeDesktopGuard() {
    return nullptr;
}

}  // namespace vk::cli
