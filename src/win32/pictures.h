#pragma once
// The lamp pictures, drawn in plain code as the Linux face draws them: a circular, shaded lamp on
// a white background, 17 x 16 pixels, 24 bits a pixel.

#include "printer/monitor.h"

// After the program's headers (see main_window.h).
#include <windows.h>

namespace vk::win32 {

inline constexpr int kLampBitmapWidth = 17;
inline constexpr int kLampBitmapHeight = 16;

// A new 24-bit DIB section of the lamp; the caller deletes it with DeleteObject. Null when the
// system has no memory left for it. No pixel of the lamp itself is pure white, so the background
// alone is the transparent colour.
HBITMAP CreateLampBitmap(printer::LampColour colour);

}  // namespace vk::win32
