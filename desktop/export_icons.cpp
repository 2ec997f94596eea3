// Build step: writes the program's icon, as the program draws it, into a tree shaped like the
// hicolor icon theme (<dir>/<N>x<N>/apps/<name>.png, one per size), for the install to
// put where desktops look. Exit code 0 when every file was written.

#include <QDir>
#include <QImage>
#include <QString>
#include <cstdio>

#include "qt/pictures.h"

// Sizes a desktop shows beyond the window's own (software centres, large launcher grids): drawn
// by the same code, written only as files, so the window does not carry them.
constexpr int kLargeIconSizes[] = {128, 256};

static bool WriteIcon(const QString& root, const QString& name, int size) {
    const QString dir = root + QStringLiteral("/%1x%1/apps").arg(size);
    const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    if (QDir().mkpath(dir) && vk::qt::ProgramIconImage(size).save(path, "PNG")) return true;
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR ICON_NAME\n", argv[0]);
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    const QString name = QString::fromLocal8Bit(argv[2]);
    for (int size : vk::qt::kIconSizes)
        if (!WriteIcon(root, name, size)) return 1;
    for (int size : kLargeIconSizes)
        if (!WriteIcon(root, name, size)) return 1;
    return 0;
}
