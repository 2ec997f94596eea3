#pragma once
// The operating system's part of the flash guard; flash_guard_posix.cpp or flash_guard_win32.cpp.

#include <memory>

#include "system/flash_guard.h"

namespace vk::system {

std::unique_ptr<FlashGuard> MakeSystemFlashGuard();

}  // namespace vk::system
