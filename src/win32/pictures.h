#pragma once
// The lamp pictures as bitmaps of this face: the pixels of app/lamp_drawing.h, 24 bits a pixel.

#include "app/lamp_drawing.h"

// After the program's headers (see main_window.h).
#include <windows.h>

namespace vk::win32 {

inline constexpr int kLampBitmapWidth = app::kLampBitmapWidth;
inline constexpr int kLampBitmapHeight = app::kLampBitmapHeight;

// A new 24-bit DIB section of the lamp; the caller deletes it with DeleteObject. Null when the
// system has no memory left for it. No pixel of the lamp itself is pure white, so the background
// alone is the transparent colour.
HBITMAP CreateLampBitmap(app::LampColour colour);

}  // namespace vk::win32
