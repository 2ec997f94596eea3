/*
 * Draws the pictures in memory. A lamp is copied pixel by pixel from what app::DrawLamp returns,
 * while the icon is painted with QPainter from fractions of its side, so one routine serves every
 * size. TransparentByBottomLeft works on a copy and leaves its input as it was.
 */
#include "qt/pictures.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <algorithm>
#include <cmath>

namespace vk::qt {
QImage LampBitmap(app::LampColour colour) {
    const app::LampPixels pixels = app::DrawLamp(colour);
    QImage image(app::kLampBitmapWidth, app::kLampBitmapHeight, QImage::Format_RGB888);
    for (int y = 0; y < app::kLampBitmapHeight; ++y) {
        for (int x = 0; x < app::kLampBitmapWidth; ++x) {
            // Pixels lie row by row: at a width of 17, x = 3, y = 2 is entry 2 * 17 + 3 = 37.
            const app::LampPixel& p = pixels[y * app::kLampBitmapWidth + x];
            image.setPixel(x, y, qRgb(p.r, p.g, p.b));
        }
    }
    return image;
}

QImage TransparentByBottomLeft(const QImage& bitmap) {
    QImage out = bitmap.convertToFormat(QImage::Format_ARGB32);
    // A null image has no rows, so the corner lookup below would ask for row -1.
    if (out.isNull()) return out;
    // Alpha is forced to opaque here and in the comparison, so only red, green and blue decide a
    // match.
    const QRgb key = out.pixel(0, out.height() - 1) | 0xff000000u;
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            if ((line[x] | 0xff000000u) == key) line[x] = qRgba(0, 0, 0, 0);
        }
    }
    return out;
}

// A receipt printer with a sheet and a green arrow into it: the firmware going in.
QImage ProgramIconImage(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory; whatever the shapes leave uncovered must be cleared
    // first.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = size;
    // At least one pixel wide: 16 / 24 would give 0.67, while 48 gives 2.
    const double pen = std::max(1.0, s / 24.0);

    // Body of the printer.
    QRectF body(s * 0.06, s * 0.42, s * 0.88, s * 0.42);
    p.setPen(QPen(QColor(40, 44, 52), pen));
    p.setBrush(QColor(78, 86, 100));
    p.drawRoundedRect(body, s * 0.08, s * 0.08);
    // Receipt coming out of the top.
    QRectF paper(s * 0.24, s * 0.08, s * 0.52, s * 0.40);
    p.setPen(QPen(QColor(120, 120, 120), pen * 0.8));
    p.setBrush(Qt::white);
    p.drawRect(paper);
    // The two text lines, at a quarter and half of the paper's height, are left out at 16 and 24.
    if (size >= 32) {
        p.setPen(QPen(QColor(150, 150, 150), pen * 0.6));
        for (int i = 1; i <= 2; ++i) {
            const double y = paper.top() + paper.height() * i / 4.0;
            p.drawLine(QPointF(paper.left() + s * 0.07, y), QPointF(paper.right() - s * 0.07, y));
        }
    }
    // Slot and status light.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(25, 28, 34));
    p.drawRect(QRectF(s * 0.20, s * 0.48, s * 0.60, std::max(1.0, s * 0.05)));
    p.setBrush(QColor(40, 210, 70));
    p.drawEllipse(QPointF(s * 0.80, s * 0.72), s * 0.06, s * 0.06);
    // Arrow down into the printer.
    QPainterPath arrow;
    arrow.moveTo(s * 0.44, s * 0.50);
    arrow.lineTo(s * 0.56, s * 0.50);
    arrow.lineTo(s * 0.56, s * 0.70);
    arrow.lineTo(s * 0.68, s * 0.70);
    arrow.lineTo(s * 0.50, s * 0.94);
    arrow.lineTo(s * 0.32, s * 0.70);
    arrow.lineTo(s * 0.44, s * 0.70);
    arrow.closeSubpath();
    p.setPen(QPen(QColor(255, 255, 255), pen * 0.8));
    p.setBrush(QColor(32, 112, 255));
    p.drawPath(arrow);
    // Painting must be finished before the image is converted.
    p.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

QIcon ProgramIcon() {
    QIcon icon;
    // QPixmap needs the GUI application object, unlike ProgramIconImage.
    for (int size : kIconSizes) icon.addPixmap(QPixmap::fromImage(ProgramIconImage(size)));
    return icon;
}

}  // namespace vk::qt
