#pragma once
// The four status lamps as pixels, drawn once for both faces: a circular, shaded lamp on a white
// background, 17 x 16 pixels. No pixel of the lamp itself is pure white, so the background alone
// becomes transparent (its colour is that of the bottom-left pixel).

#include <array>
#include <cstdint>

#include "app/form_layout.h"

namespace vk::app {

inline constexpr int kLampBitmapWidth = 17;
inline constexpr int kLampBitmapHeight = 16;

struct LampPixel {
    uint8_t r, g, b;
};
using LampPixels =
    std::array<LampPixel, std::size_t{kLampBitmapWidth} * kLampBitmapHeight>;  // rows, top first

LampPixels DrawLamp(LampColour colour);

}  // namespace vk::app
