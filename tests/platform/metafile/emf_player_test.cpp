#include "platform/metafile/EmfPlayer.h"

#include "MetafileBuilder.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <functional>

using namespace metafile;
using namespace metafile::testing;

namespace {

constexpr QRgb kGrey = 0xFF808080;
constexpr QRgb kRed = 0xFFFF0000;
constexpr QRgb kBlue = 0xFF0000FF;
constexpr QRgb kGreen = 0xFF00FF00;
constexpr QRgb kBlack = 0xFF000000;
constexpr QRgb kWhite = 0xFFFFFFFF;
constexpr std::uint32_t kNullPen = 0x80000008;

// A frame of 10 x 10 mm on a reference device of 10 pixels per millimetre: the frame is
// 100 x 100 device pixels, played onto a 100 x 100 image, so device and image pixels match.
EmfBuilder Start()
{
    return EmfBuilder(1000, 1000, 1000, 1000, 100, 100);
}

QImage Play(const Bytes& data, QSize size = QSize(100, 100))
{
    EmfFile file;
    EXPECT_TRUE(ParseEmf(std::span<const BYTE>(data.data(), data.size()), file));
    QImage image(size, QImage::Format_RGB32);
    image.fill(kGrey);
    QPainter painter(&image);
    PlayEmf(file, painter, QRectF(QPointF(0, 0), QSizeF(size)));
    painter.end();
    return image;
}

EmfBuilder& SolidFill(EmfBuilder& b, std::uint32_t colour)
{
    b.brush(1, 0, colour).select(1).select(kNullPen);
    return b;
}

int CountPixels(const QImage& image, QRect area, QRgb colour)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += image.pixel(x, y) == colour;
    return n;
}

TEST(EmfPlayer, FrameIsStretchedOntoTheDestination)
{
    // Frame from 5 mm to 15 mm: device pixels 50..150, shown on 50 x 50 pixels.
    EmfBuilder b(1500, 1500, 1000, 1000, 100, 100, 500, 500);
    SolidFill(b, Rgb(255, 0, 0));
    b.rectangle(50, 50, 100, 100);
    const QImage image = Play(b.build(), QSize(50, 50));
    EXPECT_EQ(image.pixel(10, 10), kRed);
    EXPECT_EQ(image.pixel(24, 24), kRed);
    EXPECT_EQ(image.pixel(30, 30), kGrey);
}

TEST(EmfPlayer, MappingModes)
{
    struct Case {
        const char* name;
        std::function<void(EmfBuilder&)> setup;
        QRect rect; // logical
    };
    // Each case draws the rectangle that covers device pixels 20..60 on both axes.
    const Case cases[] = {
        {"text", [](EmfBuilder&) {}, QRect(QPoint(20, 20), QPoint(60, 60))},
        {"low metric (0.1 mm, y up)", [](EmfBuilder& b) { b.mapMode(2); }, QRect(QPoint(20, -20), QPoint(60, -60))},
        {"high metric (0.01 mm, y up)", [](EmfBuilder& b) { b.mapMode(3); }, QRect(QPoint(200, -200), QPoint(600, -600))},
        {"anisotropic", [](EmfBuilder& b) { b.mapMode(8); b.windowExt(1000, 500); b.viewportExt(100, 100); },
         QRect(QPoint(200, 100), QPoint(600, 300))},
        {"isotropic keeps the aspect", [](EmfBuilder& b) { b.mapMode(7); b.windowExt(100, 100); b.viewportExt(100, 400); },
         QRect(QPoint(20, 20), QPoint(60, 60))},
        {"anisotropic entered from low metric keeps its scale", [](EmfBuilder& b) { b.mapMode(2); b.mapMode(8); },
         QRect(QPoint(20, -20), QPoint(60, -60))},
        {"origins", [](EmfBuilder& b) { b.windowOrg(100, 100); b.viewportOrg(10, 10); },
         QRect(QPoint(110, 110), QPoint(150, 150))},
    };
    for (const Case& c : cases) {
        EmfBuilder b = Start();
        SolidFill(b, Rgb(0, 0, 255));
        c.setup(b);
        b.rectangle(c.rect.left(), c.rect.top(), c.rect.right(), c.rect.bottom());
        const QImage image = Play(b.build());
        EXPECT_EQ(image.pixel(21, 21), kBlue) << c.name;
        EXPECT_EQ(image.pixel(58, 58), kBlue) << c.name;
        EXPECT_EQ(image.pixel(18, 40), kGrey) << c.name;
        EXPECT_EQ(image.pixel(62, 40), kGrey) << c.name;
        EXPECT_EQ(image.pixel(40, 62), kGrey) << c.name;
    }
}

TEST(EmfPlayer, WorldTransformScalesAndTranslates)
{
    EmfBuilder b = Start();
    SolidFill(b, Rgb(0, 255, 0));
    b.worldTransform(2, 0, 0, 2, 10, 0);
    b.rectangle(0, 0, 20, 20); // device 10..50 x 0..40
    const QImage image = Play(b.build());
    EXPECT_EQ(image.pixel(12, 2), kGreen);
    EXPECT_EQ(image.pixel(48, 38), kGreen);
    EXPECT_EQ(image.pixel(8, 20), kGrey);
    EXPECT_EQ(image.pixel(30, 42), kGrey);
}

TEST(EmfPlayer, SaveDcKeepsTheMapping)
{
    EmfBuilder b = Start();
    SolidFill(b, Rgb(255, 0, 0));
    b.saveDC();
    b.worldTransform(0.5f, 0, 0, 0.5f, 0, 0);
    b.windowOrg(-40, -40);
    b.restoreDC(-1);
    b.rectangle(0, 0, 20, 20);
    const QImage image = Play(b.build());
    EXPECT_EQ(image.pixel(18, 18), kRed);
    EXPECT_EQ(image.pixel(30, 30), kGrey);
}

TEST(EmfPlayer, PolyPolygonAndPaths)
{
    EmfBuilder b = Start();
    SolidFill(b, Rgb(0, 0, 255));
    // Two squares in one poly-polygon (alternate fill).
    b.polyPolygon({{{0, 0}, {30, 0}, {30, 30}, {0, 30}}, {{60, 60}, {90, 60}, {90, 90}, {60, 90}}});
    // An abandoned path draws nothing.
    b.ints(59, {});
    b.points(6, {{99, 0}, {99, 99}});
    b.ints(68, {});
    // A triangle built as a path, closed and filled.
    b.ints(59, {});
    b.ints(27, {60, 10});
    b.ints(54, {90, 10});
    b.ints(54, {90, 40});
    b.ints(61, {});
    b.ints(60, {});
    b.ints(62, {});
    const QImage image = Play(b.build());
    EXPECT_EQ(image.pixel(15, 15), kBlue);
    EXPECT_EQ(image.pixel(75, 75), kBlue);
    EXPECT_EQ(image.pixel(45, 45), kGrey);
    EXPECT_EQ(image.pixel(85, 15), kBlue); // inside the triangle
    EXPECT_EQ(image.pixel(65, 35), kGrey); // outside it
    EXPECT_EQ(image.pixel(99, 50), kGrey); // the abandoned path
}

TEST(EmfPlayer, BezierCurves)
{
    EmfBuilder b = Start();
    b.pen(1, 0, 4, Rgb(0, 0, 0)).select(1);
    b.points(2, {{10, 50}, {10, 10}, {90, 10}, {90, 50}}); // an arch
    const QImage image = Play(b.build());
    // The arch's top passes through (50, 20) and never reaches the points' own corners.
    EXPECT_GT(CountPixels(image, QRect(45, 17, 10, 6), kBlack), 0);
    EXPECT_EQ(image.pixel(12, 12), kGrey);
    EXPECT_EQ(image.pixel(50, 50), kGrey);
}

TEST(EmfPlayer, StretchDiBitsCountsSourceRowsFromTheBottom)
{
    // 1 x 4 bitmap, top to bottom: red, green, blue, white. The source rectangle (0, 0, 1, 2)
    // in bottom-up coordinates is the lower half: blue over white.
    const Bytes dib = PackedDib(1, 4, 24, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF});
    EmfBuilder b = Start();
    b.stretchDiBits(0, 0, 100, 100, 0, 0, 1, 2, dib);
    const QImage image = Play(b.build());
    EXPECT_EQ(image.pixel(50, 25), kBlue);
    EXPECT_EQ(image.pixel(50, 75), kWhite);
}

TEST(EmfPlayer, StretchDiBitsRasterOperationsMakeMasks)
{
    // The classic transparent blit: AND with a mask (black where the picture goes), then
    // OR with the picture (black where the background shows).
    const Bytes mask = PackedDib(2, 1, 24, {0x000000, 0xFFFFFF});
    const Bytes picture = PackedDib(2, 1, 24, {0xFF0000, 0x000000});
    EmfBuilder b = Start();
    b.stretchDiBits(0, 0, 100, 100, 0, 0, 2, 1, mask, 0x008800C6);
    b.stretchDiBits(0, 0, 100, 100, 0, 0, 2, 1, picture, 0x00EE0086);
    const QImage image = Play(b.build());
    EXPECT_EQ(image.pixel(25, 50), kRed);
    EXPECT_EQ(image.pixel(75, 50), kGrey);
}

TEST(EmfPlayer, WideTextWithCharacterWidths)
{
    EmfBuilder b = Start();
    b.font(1, -30, u"Arial").select(1);
    b.ints(24, {static_cast<int>(Rgb(255, 0, 0))}); // text colour
    b.ints(18, {1});                                  // transparent
    // Two characters 60 device pixels apart.
    b.textOutW(5, 5, u"II", 0, {60, 10});
    const QImage image = Play(b.build());
    EXPECT_GT(CountPixels(image, QRect(0, 0, 30, 40), kRed), 20);
    EXPECT_EQ(CountPixels(image, QRect(30, 0, 30, 40), kRed), 0);
    EXPECT_GT(CountPixels(image, QRect(60, 0, 40, 40), kRed), 20);
}

TEST(EmfPlayer, ClipRegionFromRegionData)
{
    EmfBuilder b = Start();
    SolidFill(b, Rgb(0, 255, 0));
    Bytes region;
    Put32(region, 32 + 16);     // region data size
    Put32(region, 5);           // copy
    Put32(region, 32);          // header size
    Put32(region, 1);           // rectangle region
    Put32(region, 1);           // one rectangle
    Put32(region, 16);
    for (int v : {0, 0, 50, 50})
        Put32(region, static_cast<std::uint32_t>(v));
    for (int v : {0, 0, 50, 50})
        Put32(region, static_cast<std::uint32_t>(v));
    b.record(75, region);
    b.rectangle(0, 0, 100, 100);
    const QImage image = Play(b.build());
    EXPECT_EQ(image.pixel(25, 25), kGreen);
    EXPECT_EQ(image.pixel(75, 25), kGrey);
    EXPECT_EQ(image.pixel(25, 75), kGrey);
}

TEST(EmfPlayer, StockObjects)
{
    EmfBuilder b = Start();
    b.select(0x80000004).select(kNullPen); // black brush
    b.rectangle(0, 0, 50, 100);
    b.select(0x80000000);                  // white brush
    b.rectangle(50, 0, 100, 100);
    b.select(0x80000005);                  // null brush
    b.select(0x80000007);                  // black pen
    b.rectangle(20, 20, 80, 80);
    const QImage image = Play(b.build());
    EXPECT_EQ(image.pixel(10, 50), kBlack);
    EXPECT_EQ(image.pixel(90, 50), kWhite);
    EXPECT_EQ(image.pixel(70, 50), kWhite); // the null brush left the inside alone
    EXPECT_EQ(image.pixel(80, 50), kBlack); // but the pen drew the outline
}

} // namespace
