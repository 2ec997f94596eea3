#pragma once
// The pictures the program draws for itself: the four status lamps and the program icon.

#include <QIcon>
#include <QImage>

#include "app/lamp_drawing.h"

namespace vk::qt {

// Size of a lamp bitmap as drawn, before an image control stretches it.
inline constexpr int kLampBitmapWidth = app::kLampBitmapWidth;
inline constexpr int kLampBitmapHeight = app::kLampBitmapHeight;

// A circular, shaded lamp on a white background: 17 x 16 pixels, 24 bits a pixel. No pixel of the
// lamp itself is pure white, so the background alone becomes transparent.
QImage LampBitmap(app::LampColour colour);

// The bitmap with every pixel of its bottom-left pixel's colour made fully transparent.
QImage TransparentByBottomLeft(const QImage& bitmap);

// The program's icon in 16, 24, 32, 48 and 64 pixels square, 32 bits a pixel with alpha.
QIcon ProgramIcon();
inline constexpr int kIconSizes[] = {16, 24, 32, 48, 64};

// One size of the program's icon, size x size pixels, ARGB32. Needs no application object, so a
// build step can write the icon files a desktop shows.
QImage ProgramIconImage(int size);

}  // namespace vk::qt
