#pragma once
// The operating system's part of the flash guard; flash_guard_posix.cpp or flash_guard_win32.cpp.

#include <memory>

#include "app/flash_guard.h"

namespace vk::app {

std::unique_ptr<FlashGuard> MakeSystemFlashGuard();

}  // namespace vk::app
