// Build step: writes the program's icon, as the program draws it, into a tree shaped like the
// hicolor icon theme (<dir>/<N>x<N>/apps/<name>.png, one per drawn size, and the large sizes a
// desktop shows), for the install to put where desktops look; or, with --ico, into one Windows
// icon file holding the window's sizes and a 256-pixel image, for the Windows program's
// resources. Exit code 0 when every file was written.

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QImage>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "qt/pictures.h"

namespace {

void Put16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t value) {
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

// One image of an icon file: a 32-bit device-independent bitmap with its alpha, bottom row
// first, twice as tall as drawn because the 1-bit mask that older systems use follows it.
std::vector<uint8_t> IconImage(const QImage& drawn) {
    const QImage image = drawn.convertToFormat(QImage::Format_ARGB32);
    const uint32_t size = static_cast<uint32_t>(image.width());
    const uint32_t maskStride = ((size + 31) / 32) * 4;
    std::vector<uint8_t> out;
    Put32(out, 40);  // BITMAPINFOHEADER
    Put32(out, size);
    Put32(out, size * 2);
    Put16(out, 1);   // planes
    Put16(out, 32);  // bits a pixel
    Put32(out, 0);   // no compression
    Put32(out, size * size * 4 + maskStride * size);
    for (int i = 0; i < 4; ++i) Put32(out, 0);  // resolution and palette: unused
    for (int y = image.height() - 1; y >= 0; --y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            out.push_back(static_cast<uint8_t>(qBlue(line[x])));
            out.push_back(static_cast<uint8_t>(qGreen(line[x])));
            out.push_back(static_cast<uint8_t>(qRed(line[x])));
            out.push_back(static_cast<uint8_t>(qAlpha(line[x])));
        }
    }
    for (int y = image.height() - 1; y >= 0; --y) {
        std::vector<uint8_t> row(maskStride, 0);
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) == 0) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

// The large image of the icon file, which Explorer shows for the program in its large views and
// on a high-DPI desktop: stored compressed as PNG, as Windows Vista and later read it.
constexpr int kIcoLargeSize = 256;

std::vector<uint8_t> PngImage(const QImage& drawn) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    drawn.convertToFormat(QImage::Format_ARGB32).save(&buffer, "PNG");
    return {png.begin(), png.end()};
}

bool WriteIco(const char* path) {
    constexpr uint32_t kHeader = 6, kEntry = 16;
    std::vector<int> sizes(std::begin(vk::qt::kIconSizes), std::end(vk::qt::kIconSizes));
    std::vector<std::vector<uint8_t>> images;
    for (int size : sizes) images.push_back(IconImage(vk::qt::ProgramIconImage(size)));
    sizes.push_back(kIcoLargeSize);
    images.push_back(PngImage(vk::qt::ProgramIconImage(kIcoLargeSize)));
    if (images.back().empty()) return false;
    std::vector<uint8_t> out;
    Put16(out, 0);  // reserved
    Put16(out, 1);  // an icon, not a cursor
    Put16(out, static_cast<uint32_t>(images.size()));
    uint32_t offset = kHeader + kEntry * static_cast<uint32_t>(images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        const int size = sizes[i];
        out.push_back(static_cast<uint8_t>(size < 256 ? size : 0));  // 0 stands for 256
        out.push_back(static_cast<uint8_t>(size < 256 ? size : 0));
        out.push_back(0);  // no palette
        out.push_back(0);
        Put16(out, 1);
        Put16(out, 32);
        Put32(out, static_cast<uint32_t>(images[i].size()));
        Put32(out, offset);
        offset += static_cast<uint32_t>(images[i].size());
    }
    for (const auto& image : images) out.insert(out.end(), image.begin(), image.end());
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    return static_cast<bool>(file.flush());
}

// Sizes a desktop shows beyond the window's own (software centres, large launcher grids): drawn
// by the same code, written only as files, so the window does not carry them.
constexpr int kLargeIconSizes[] = {128, 256};

bool WriteIcon(const QString& root, const QString& name, int size) {
    const QString dir = root + QStringLiteral("/%1x%1/apps").arg(size);
    const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    if (QDir().mkpath(dir) && vk::qt::ProgramIconImage(size).save(path, "PNG")) return true;
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
}

bool WritePngTree(const QString& root, const QString& name) {
    for (int size : vk::qt::kIconSizes)
        if (!WriteIcon(root, name, size)) return false;
    for (int size : kLargeIconSizes)
        if (!WriteIcon(root, name, size)) return false;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--ico") == 0) {
        if (WriteIco(argv[2])) return 0;
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR ICON_NAME\n       %s --ico FILE.ico\n", argv[0],
                     argv[0]);
        return 2;
    }
    return WritePngTree(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2])) ? 0 : 1;
}
