#include "win32/pictures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace vk::win32 {
namespace {

struct Rgb {
    double r, g, b;
};

Rgb BaseColour(printer::LampColour colour) {
    switch (colour) {
        case printer::LampColour::Yellow:
            return {250, 205, 0};
        case printer::LampColour::Red:
            return {225, 25, 20};
        case printer::LampColour::Green:
            return {20, 190, 40};
        case printer::LampColour::Grey:
            break;
    }
    return {150, 150, 150};
}

Rgb Mix(Rgb a, Rgb b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

uint8_t Channel(double v) {
    return static_cast<uint8_t>(std::clamp(static_cast<int>(std::lround(v)), 0, 255));
}

// Writes one pixel in the DIB's blue-green-red order.
void Put(uint8_t* pixel, Rgb c) {
    uint8_t r = Channel(c.r), g = Channel(c.g), b = Channel(c.b);
    // Pure white is the transparent background: the lamp never uses it.
    if (r == 255 && g == 255 && b == 255) b = 254;
    pixel[0] = b;
    pixel[1] = g;
    pixel[2] = r;
}

}  // namespace

HBITMAP CreateLampBitmap(printer::LampColour colour) {
    constexpr double kCentreX = 8.5, kCentreY = 8.0, kRadius = 7.5, kRim = 1.2;
    constexpr double kHighlightX = 6.3, kHighlightY = 5.6;  // light from the upper left
    const Rgb base = BaseColour(colour);
    const Rgb white{255, 255, 255};
    const Rgb rim = Mix(base, Rgb{0, 0, 0}, 0.55);

    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = kLampBitmapWidth;
    info.bmiHeader.biHeight = -kLampBitmapHeight;  // top-down, as the drawing counts rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap || !bits) return bitmap;
    // Rows of a 24-bit DIB are padded to a multiple of 4 bytes.
    constexpr int kStride = (kLampBitmapWidth * 3 + 3) & ~3;
    auto* rows = static_cast<uint8_t*>(bits);
    std::fill(rows, rows + kStride * kLampBitmapHeight, uint8_t{255});
    for (int y = 0; y < kLampBitmapHeight; ++y) {
        for (int x = 0; x < kLampBitmapWidth; ++x) {
            const double px = x + 0.5, py = y + 0.5;
            const double d = std::hypot(px - kCentreX, py - kCentreY);
            if (d > kRadius) continue;
            Rgb c;
            if (d > kRadius - kRim) {
                c = rim;
            } else {
                // Darker towards the lower right edge, a soft highlight towards the upper left.
                const double edge = d / (kRadius - kRim);
                c = Mix(base, rim, 0.45 * edge * edge);
                const double h = std::hypot(px - kHighlightX, py - kHighlightY) / (kRadius * 0.75);
                if (h < 1.0) c = Mix(c, white, 0.75 * (1.0 - h) * (1.0 - h));
            }
            Put(rows + y * kStride + x * 3, c);
        }
    }
    GdiFlush();
    return bitmap;
}

}  // namespace vk::win32
