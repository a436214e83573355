// Makes the side-by-side pictures of this folder: each metafile rendered through
// ZorvexRenderMetafile (mid-grey background) next to the reference picture another program
// made of it, when there is one. Small pictures are rendered again, larger, through
// ZorvexRenderMetafileEx at the same aspect ratio, so that their details can be seen; the
// label gives the size the viewer itself would use.
//
//   sheet OUT.png METAFILE [REFERENCE.png]
//
// Built by hand against the library (see README.md); not part of the product.
#include "imaging/Zorvex.h"
#include "platform/kernel/GlobalMemory.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: sheet OUT.png METAFILE [REFERENCE.png]\n");
        return 2;
    }
    QGuiApplication app(argc, argv);
    std::int32_t width = 0;
    std::int32_t height = 0;
    BYTE* pixels = ZorvexRenderMetafile(argv[2], &width, &height, 100, 100, 8421504);
    if (pixels == nullptr) {
        std::fprintf(stderr, "%s: status %d\n", argv[2], ZorvexGetLastStatus());
        return 1;
    }
    QImage ours = QImage(pixels, width, height, width * 3, QImage::Format_RGB888).copy();
    GlobalFree(pixels);
    constexpr int kShown = 360;
    if (std::max(width, height) < kShown) {
        const double scale = static_cast<double>(kShown) / std::max(width, height);
        const std::int32_t w = static_cast<std::int32_t>(width * scale);
        const std::int32_t h = static_cast<std::int32_t>(height * scale);
        std::int32_t bigWidth = 0;
        std::int32_t bigHeight = 0;
        if (BYTE* big = ZorvexRenderMetafileEx(argv[2], &bigWidth, &bigHeight, w, h, 8421504, 0)) {
            ours = QImage(big, bigWidth, bigHeight, bigWidth * 3, QImage::Format_RGB888).copy();
            GlobalFree(big);
        }
    }
    const QImage reference = argc == 4 ? QImage(QString::fromLocal8Bit(argv[3])) : QImage();

    // Both pictures at the same height (at most 480 pixels), labelled underneath.
    const int rowHeight = std::min(480, ours.height());
    const QImage left = ours.scaledToHeight(rowHeight, Qt::SmoothTransformation);
    const QImage right = reference.isNull() ? QImage() : reference.scaledToHeight(rowHeight, Qt::SmoothTransformation);
    const int gap = 16;
    const int label = 22;
    const int leftColumn = std::max(left.width(), 260);
    QImage sheet(leftColumn + (right.isNull() ? 0 : gap + right.width()) + 2 * gap, rowHeight + label + 2 * gap,
                 QImage::Format_RGB32);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(13);
    painter.setFont(font);
    painter.drawImage(gap, gap, left);
    const QString name = QFileInfo(QString::fromLocal8Bit(argv[2])).fileName();
    painter.drawText(gap, gap + rowHeight + 17,
                     QStringLiteral("%1: ours (viewer size %2 x %3)").arg(name).arg(width).arg(height));
    if (!right.isNull()) {
        const int x = 2 * gap + leftColumn;
        // References with transparency sit on white.
        painter.fillRect(QRect(x, gap, right.width(), right.height()), Qt::white);
        painter.drawImage(x, gap, right);
        painter.drawText(x, gap + rowHeight + 17, QStringLiteral("reference (%1 x %2)").arg(reference.width()).arg(reference.height()));
    }
    painter.end();
    return sheet.save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
