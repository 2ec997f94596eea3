#include "win32/pictures.h"

#include <cstddef>
#include <cstdint>

namespace vk::win32 {

HBITMAP CreateLampBitmap(app::LampColour colour) {
    const app::LampPixels pixels = app::DrawLamp(colour);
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
    // Rows of a 24-bit DIB are padded to a multiple of 4 bytes; a pixel is blue, green, red.
    constexpr int kStride = (kLampBitmapWidth * 3 + 3) & ~3;
    auto* rows = static_cast<uint8_t*>(bits);
    for (std::size_t y = 0; y < kLampBitmapHeight; ++y) {
        for (std::size_t x = 0; x < kLampBitmapWidth; ++x) {
            const app::LampPixel& p = pixels[y * kLampBitmapWidth + x];
            uint8_t* pixel = rows + y * kStride + x * 3;
            pixel[0] = p.b;
            pixel[1] = p.g;
            pixel[2] = p.r;
        }
    }
    GdiFlush();
    return bitmap;
}

}  // namespace vk::win32
