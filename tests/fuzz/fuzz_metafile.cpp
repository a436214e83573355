// The whole metafile player on arbitrary bytes: parsed as a Windows metafile and as an
// enhanced metafile, each played onto a small image.
#include "MetafileFuzzBodies.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// Fontconfig keeps every font pattern it is asked for in caches that live as long as the
// process; those are not leaks of the player.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Text needs the application object; fonts come from fontconfig, offscreen.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QGuiApplication app(*argc, *argv);
    // Qt sets up its font database and stroker state on first use and keeps them; doing
    // that once here keeps it out of the leak check of the first input that needs it.
    QImage image(16, 16, QImage::Format_RGB32);
    QPainter painter(&image);
    metafile::Canvas canvas(&painter);
    canvas.setDeviceMapping(metafile::ReferenceDevice(), QRectF(0, 0, 16, 16), QRectF(0, 0, 16, 16));
    canvas.beginPath();
    canvas.rectangle(QRectF(1, 1, 8, 8));
    canvas.endPath();
    canvas.widenPath();
    canvas.strokeAndFillPath();
    for (const char* face : {"Arial", "Times New Roman", "Courier New", "Symbol"}) {
        metafile::FontObject font;
        font.height = -10;
        font.face = QString::fromLatin1(face);
        canvas.selectObject(std::make_shared<const metafile::GdiObject>(font));
        canvas.textOut(metafile::TextRun{QPointF(1, 1), QStringLiteral("Ag"), {}, {}, 0, std::nullopt});
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    metafilefuzz::RenderMetafile(data, size);
    return 0;
}
