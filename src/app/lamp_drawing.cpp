/*
 * Paints a lamp by testing each pixel's distance from the centre: outside stays white, the outer
 * band takes a dark rim colour, and the inside is shaded from the base colour. Mixing runs in
 * doubles and is rounded once, at the end.
 */
#include "app/lamp_drawing.h"

#include <algorithm>
#include <cmath>

namespace vk::app {
namespace {

struct Rgb {
    double r, g, b;
};

Rgb BaseColour(LampColour colour) {
    switch (colour) {
        case LampColour::Yellow:
            return {250, 205, 0};
        case LampColour::Red:
            return {225, 25, 20};
        case LampColour::Green:
            return {20, 190, 40};
        case LampColour::Grey:
            break;
    }
    // Grey shares this return with any value outside the enumerators.
    return {150, 150, 150};
}

Rgb Mix(Rgb a, Rgb b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

LampPixel ToPixel(Rgb c) {
    auto channel = [](double v) {
        // Clamped before narrowing, since a value past 255 would wrap round in uint8_t.
        return static_cast<uint8_t>(std::clamp(static_cast<int>(std::lround(v)), 0, 255));
    };
    LampPixel pixel{channel(c.r), channel(c.g), channel(c.b)};
    // Pure white is the transparent background: the lamp never uses it.
    if (pixel.r == 255 && pixel.g == 255 && pixel.b == 255) pixel.b = 254;
    return pixel;
}

}  // namespace

LampPixels DrawLamp(LampColour colour) {
    constexpr double kCentreX = 8.5, kCentreY = 8.0, kRadius = 7.5, kRim = 1.2;
    constexpr double kHighlightX = 6.3, kHighlightY = 5.6;  // light from the upper left
    const Rgb base = BaseColour(colour);
    const Rgb white{255, 255, 255};
    // Keeps 45% of the base: a red channel of 225 becomes 101.25.
    const Rgb rim = Mix(base, Rgb{0, 0, 0}, 0.55);

    LampPixels pixels;
    pixels.fill(LampPixel{255, 255, 255});
    for (int y = 0; y < kLampBitmapHeight; ++y) {
        for (int x = 0; x < kLampBitmapWidth; ++x) {
            // Distances are measured from pixel centres, so column 8 lies exactly on kCentreX.
            const double px = x + 0.5, py = y + 0.5;
            const double d = std::hypot(px - kCentreX, py - kCentreY);
            if (d > kRadius) continue;
            Rgb c;
            if (d > kRadius - kRim) {
                c = rim;
            } else {
                // Darker towards the lower right edge, a soft highlight towards the upper left.
                const double edge = d / (kRadius - kRim);
                // Squaring keeps the middle near the base colour: halfway to the rim the mix is
                // only 0.1125.
                c = Mix(base, rim, 0.45 * edge * edge);
                const double h = std::hypot(px - kHighlightX, py - kHighlightY) / (kRadius * 0.75);
                // Fades to nothing 5.625 pixels from the highlight's centre.
                if (h < 1.0) c = Mix(c, white, 0.75 * (1.0 - h) * (1.0 - h));
            }
            pixels[y * kLampBitmapWidth + x] = ToPixel(c);
        }
    }
    return pixels;
}

}  // namespace vk::app
