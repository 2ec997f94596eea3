#pragma once
// The face's name for the conversions every Windows source shares (base/utf16_win32.h).

#include "base/utf16_win32.h"

namespace vk::win32 {

using base::Utf8;
using base::Wide;

}  // namespace vk::win32
