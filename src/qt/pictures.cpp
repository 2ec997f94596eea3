#include "qt/pictures.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <algorithm>
#include <cmath>

namespace vk::qt {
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

QRgb ToPixel(Rgb c) {
    auto channel = [](double v) { return std::clamp(static_cast<int>(std::lround(v)), 0, 255); };
    int r = channel(c.r), g = channel(c.g), b = channel(c.b);
    // Pure white is the transparent background: the lamp never uses it.
    if (r == 255 && g == 255 && b == 255) b = 254;
    return qRgb(r, g, b);
}

}  // namespace

QImage LampBitmap(printer::LampColour colour) {
    constexpr double kCentreX = 8.5, kCentreY = 8.0, kRadius = 7.5, kRim = 1.2;
    constexpr double kHighlightX = 6.3, kHighlightY = 5.6;  // light from the upper left
    const Rgb base = BaseColour(colour);
    const Rgb white{255, 255, 255};
    const Rgb rim = Mix(base, Rgb{0, 0, 0}, 0.55);

    QImage image(kLampBitmapWidth, kLampBitmapHeight, QImage::Format_RGB888);
    image.fill(Qt::white);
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
            image.setPixel(x, y, ToPixel(c));
        }
    }
    return image;
}

QImage TransparentByBottomLeft(const QImage& bitmap) {
    QImage out = bitmap.convertToFormat(QImage::Format_ARGB32);
    if (out.isNull()) return out;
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
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = size;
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
    p.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

QIcon ProgramIcon() {
    QIcon icon;
    for (int size : kIconSizes) icon.addPixmap(QPixmap::fromImage(ProgramIconImage(size)));
    return icon;
}

}  // namespace vk::qt
