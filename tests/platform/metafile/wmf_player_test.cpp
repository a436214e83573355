/*
 * Plays builder-made Windows metafiles with PlayWmf onto small grey images and checks single
 * pixels or pixel counts, so each test pins one drawing rule. The rules covered include window
 * mapping, pens and brushes, fill modes, clipping, saved states, object slots, raster operations,
 * bitmaps and text. Play parses the bytes and plays them over the whole image; Start adds a window
 * of 0..100 so that logical units match pixels; CountPixels counts exact colour matches. Grey
 * always marks a pixel nothing was drawn on.
 */
#include "platform/metafile/WmfPlayer.h"

#include "MetafileBuilder.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

using namespace metafile;
using namespace metafile::testing;

namespace {

// Untouched background colour; no colour drawn by the tests equals it.
constexpr QRgb kGrey = 0xFF808080;
constexpr QRgb kRed = 0xFFFF0000;
constexpr QRgb kBlue = 0xFF0000FF;
constexpr QRgb kGreen = 0xFF00FF00;
constexpr QRgb kBlack = 0xFF000000;
constexpr QRgb kWhite = 0xFFFFFFFF;

// Plays a metafile whose window is 0..100 in both directions onto a 100 x 100 grey image,
// so that logical and pixel coordinates coincide.
QImage Play(const Bytes& data, QSize size = QSize(100, 100))
{
    WmfFile file;
    // EXPECT rather than ASSERT, because an ASSERT cannot return from a function that returns a
    // value; a failed parse is reported and an empty file is still played.
    EXPECT_TRUE(ParseWmf(std::span<const BYTE>(data.data(), data.size()), file));
    QImage image(size, QImage::Format_RGB32);
    image.fill(kGrey);
    QPainter painter(&image);
    PlayWmf(file, painter, QRectF(QPointF(0, 0), QSizeF(size)));
    painter.end();
    return image;
}

WmfBuilder Start()
{
    WmfBuilder b;
    b.window(0, 0, 100, 100);
    return b;
}

// Selects a solid brush of `colour` and the null pen (object slots 0 and 1).
WmfBuilder& SolidFill(WmfBuilder& b, std::uint32_t colour)
{
    // Pen style 5 draws nothing, so only the fill shows. Because these take slots 0 and 1, objects
    // that a test creates after this call start at slot 2.
    b.brush(0, colour).select(0).pen(5, 0, 0).select(1);
    return b;
}

int CountPixels(const QImage& image, QRect area, QRgb colour)
{
    int n = 0;
    // Both bounds are inclusive, and QRect's bottom() and right() are top + height - 1 and left +
    // width - 1, so QRect(0, 0, 100, 100) covers exactly 100 x 100 pixels.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += image.pixel(x, y) == colour;
    return n;
}

TEST(WmfPlayer, WindowMapsOntoTheDestination)
{
    // Window 1000 x 500 units starting at (-1000, 0) onto 100 x 50 pixels.
    WmfBuilder b;
    // Horizontal scale 100 / 1000 and vertical 50 / 500, both 0.1. The rectangle's x range of
    // -500..0 maps to pixels 50..100 and its y range of 0..250 maps to 0..25, so only (75, 10) of
    // the three sampled points is red.
    b.window(-1000, 0, 1000, 500);
    SolidFill(b, Rgb(255, 0, 0));
    b.rectangle(-500, 0, 0, 250);
    const QImage image = Play(b.build(), QSize(100, 50));
    EXPECT_EQ(image.pixel(75, 10), kRed);
    EXPECT_EQ(image.pixel(25, 10), kGrey);
    EXPECT_EQ(image.pixel(75, 40), kGrey);
}

TEST(WmfPlayer, PlaceableBoxIsTheWindowWhenTheRecordsSetNone)
{
    WmfBuilder b;
    SolidFill(b, Rgb(0, 0, 255));
    b.rectangle(100, 100, 150, 200);
    // With no window record the placeable box 100..200 becomes the window, so the rectangle's x
    // range of 100..150 maps to pixels 0..50.
    const Bytes data = b.buildPlaceable(100, 100, 200, 200, 1440);
    WmfFile file;
    ASSERT_TRUE(ParseWmf(std::span<const BYTE>(data.data(), data.size()), file));
    EXPECT_EQ(WmfPictureWindow(file), QRectF(100, 100, 100, 100));
    const QImage image = Play(data);
    EXPECT_EQ(image.pixel(20, 50), kBlue);
    EXPECT_EQ(image.pixel(80, 50), kGrey);
}

TEST(WmfPlayer, PictureWithoutWindowIsSizedByWhatItDraws)
{
    WmfBuilder b;
    SolidFill(b, Rgb(0, 255, 0));
    b.rectangle(10, 20, 30, 60);
    const Bytes data = b.build();
    WmfFile file;
    ASSERT_TRUE(ParseWmf(std::span<const BYTE>(data.data(), data.size()), file));
    // Without a window or a placeable box, the window is the bounds of what is drawn, 10..30 by
    // 20..60, so the one rectangle covers every pixel of the image.
    EXPECT_EQ(WmfPictureWindow(file), QRectF(10, 20, 20, 40));
    const QImage image = Play(data);
    EXPECT_EQ(CountPixels(image, QRect(0, 0, 100, 100), kGreen), 100 * 100);
}

TEST(WmfPlayer, FillsAndOutlinesShapes)
{
    WmfBuilder b = Start();
    // A 4-pixel blue pen around a red fill; the outline straddles each edge, which is why the
    // pixel at x = 10 is blue.
    b.brush(0, Rgb(255, 0, 0)).select(0).pen(0, 4, Rgb(0, 0, 255)).select(1);
    b.rectangle(10, 10, 40, 40);
    b.ellipse(50, 50, 90, 90);
    const QImage image = Play(b.build());
    EXPECT_EQ(image.pixel(25, 25), kRed);
    EXPECT_EQ(image.pixel(10, 25), kBlue);   // outline on the left edge
    EXPECT_EQ(image.pixel(70, 70), kRed);    // ellipse centre
    // The ellipse is a circle of radius 20 about (70, 70); (52, 52) lies about 25 away from its
    // centre, so it is outside the circle even though it is inside the bounding box.
    EXPECT_EQ(image.pixel(52, 52), kGrey);   // outside the ellipse, inside its box
    EXPECT_EQ(image.pixel(70, 50), kBlue);   // ellipse outline at the top
}

TEST(WmfPlayer, PolygonFillModes)
{
    // A polygon that winds twice around the middle: alternate leaves the inner square
    // empty, winding fills it.
    for (const auto& [mode, middle] : {std::pair{1, kGrey}, std::pair{2, kRed}}) {
        WmfBuilder b = Start();
        SolidFill(b, Rgb(255, 0, 0));
        b.words(0x0106, {mode});
        // The outer and inner squares are walked in the same direction, so points in the inner
        // square are wound around twice.
        b.polygon({{10, 10}, {90, 10}, {90, 90}, {10, 90}, {10, 10}, {30, 30}, {70, 30}, {70, 70}, {30, 70}, {30, 30}});
        const QImage image = Play(b.build());
        EXPECT_EQ(image.pixel(20, 50), kRed) << mode;
        EXPECT_EQ(image.pixel(50, 50), middle) << mode;
    }
}

TEST(WmfPlayer, LinesFollowTheCurrentPosition)
{
    WmfBuilder b = Start();
    b.pen(0, 0, Rgb(0, 0, 0)).select(0);
    // Each lineTo starts where the last point was left, giving (10,50)-(90,50) and then
    // (90,50)-(90,90); (50, 70) is on neither line.
    b.moveTo(10, 50).lineTo(90, 50).lineTo(90, 90);
    const QImage image = Play(b.build());
    EXPECT_EQ(image.pixel(50, 50), kBlack);
    EXPECT_EQ(image.pixel(90, 70), kBlack);
    EXPECT_EQ(image.pixel(50, 70), kGrey);
}

TEST(WmfPlayer, HatchedBrushDrawsLinesOnTheBackgroundColour)
{
    WmfBuilder b = Start();
    // The colour is split into a low word (red, green) and a high word (blue); here all three are
    // 0xFF.
    b.words(0x0201, {0xFFFF, 0x00FF}); // background white
    b.brush(2, Rgb(0, 0, 0), 4).select(0).pen(5, 0, 0).select(1); // cross hatch
    b.rectangle(0, 0, 100, 100);
    QImage image = Play(b.build());
    const int black = CountPixels(image, QRect(8, 8, 64, 64), kBlack);
    const int white = CountPixels(image, QRect(8, 8, 64, 64), kWhite);
    EXPECT_EQ(black + white, 64 * 64);
    // Worked count: the 64 x 64 area spans eight 8-pixel cells per side. That gives 8 full columns
    // of 64 pixels and 8 full rows of 64 pixels, minus the 64 crossing pixels counted twice, so
    // 960.
    EXPECT_EQ(black, 64 * 8 + 64 * 8 - 64); // one row and one column in every 8 x 8 cell

    // Transparent background mode lets the grey show between the lines.
    WmfBuilder t = Start();
    t.words(0x0102, {1});
    t.brush(2, Rgb(0, 0, 0), 4).select(0).pen(5, 0, 0).select(1);
    t.rectangle(0, 0, 100, 100);
    image = Play(t.build());
    // The lines are the same as above; only the gaps change from white to grey.
    EXPECT_EQ(CountPixels(image, QRect(8, 8, 64, 64), kGrey), 64 * 64 - (64 * 8 + 64 * 8 - 64));
}

TEST(WmfPlayer, ClippingRectangles)
{
    WmfBuilder b = Start();
    SolidFill(b, Rgb(255, 0, 0));
    // The exclusion cuts a hole into the area left by the intersection, giving a red frame from 20
    // to 79 around a grey hole from 40 to 59; the checks at 79 and 80 show that right and bottom
    // edges are exclusive.
    b.intersectClip(20, 20, 80, 80);
    b.excludeClip(40, 40, 60, 60);
    b.rectangle(0, 0, 100, 100);
    const QImage image = Play(b.build());
    EXPECT_EQ(image.pixel(10, 10), kGrey);
    EXPECT_EQ(image.pixel(30, 30), kRed);
    EXPECT_EQ(image.pixel(50, 50), kGrey);
    EXPECT_EQ(image.pixel(79, 79), kRed);
    EXPECT_EQ(image.pixel(80, 80), kGrey);
}

TEST(WmfPlayer, SaveAndRestoreBringBackObjectsAndClip)
{
    WmfBuilder b = Start();
    SolidFill(b, Rgb(255, 0, 0));
    b.saveDC();
    b.brush(0, Rgb(0, 0, 255)).select(2).intersectClip(0, 0, 10, 10);
    b.saveDC();
    b.brush(0, Rgb(0, 255, 0)).select(3);
    // Going back two saves discards the blue brush, the green brush and the 0..10 clip. Without
    // the clip being dropped the rectangle at 20..80 would not appear at all, and without the
    // brush being restored it would not be red.
    b.restoreDC(-2); // back past both saves: red brush, no clip
    b.rectangle(20, 20, 80, 80);
    const QImage image = Play(b.build());
    EXPECT_EQ(image.pixel(50, 50), kRed);
}

TEST(WmfPlayer, ObjectsGoIntoTheLowestFreeSlot)
{
    WmfBuilder b = Start();
    b.brush(0, Rgb(255, 0, 0));  // slot 0
    b.brush(0, Rgb(0, 255, 0));  // slot 1
    // Freeing slot 0 makes it the lowest free slot, so the blue brush replaces red there and
    // select(0) picks blue; the pen goes to slot 2 because slot 1 still holds green.
    b.remove(0);
    b.brush(0, Rgb(0, 0, 255));  // reuses slot 0
    b.pen(5, 0, 0).select(2);    // slot 2
    b.select(0);
    b.rectangle(0, 0, 100, 100);
    const QImage image = Play(b.build());
    EXPECT_EQ(image.pixel(50, 50), kBlue);
}

TEST(WmfPlayer, RasterOperationsCopyAndNop)
{
    WmfBuilder b = Start();
    SolidFill(b, Rgb(255, 0, 0));
    b.words(0x0104, {11}); // no operation: nothing reaches the picture
    b.rectangle(0, 0, 50, 100);
    b.words(0x0104, {13}); // copy pen
    b.rectangle(50, 0, 100, 100);
    const QImage image = Play(b.build());
    EXPECT_EQ(image.pixel(25, 50), kGrey);
    EXPECT_EQ(image.pixel(75, 50), kRed);
}

TEST(WmfPlayer, StretchesEmbeddedBitmapsIntoPlace)
{
    // 2 x 2 bitmap: red, green over blue, white; stretched over the right half.
    const Bytes dib = PackedDib(2, 2, 24, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF});
    WmfBuilder b = Start();
    b.stretchDib(50, 0, 50, 100, 0, 0, 2, 2, dib);
    const QImage image = Play(b.build());
    EXPECT_EQ(image.pixel(25, 50), kGrey);
    EXPECT_EQ(image.pixel(60, 20), kRed);
    EXPECT_EQ(image.pixel(90, 20), kGreen);
    EXPECT_EQ(image.pixel(60, 80), kBlue);
    EXPECT_EQ(image.pixel(90, 80), kWhite);
}

TEST(WmfPlayer, PatBltAndSetPixel)
{
    WmfBuilder b = Start();
    b.brush(0, Rgb(0, 0, 255)).select(0);
    // The blue area spans x 0..19 and y 0..9, so (15, 5) is blue and (25, 5) is already outside
    // it.
    b.words(0x061D, {0x0021, 0x00F0, 10, 20, 0, 0}); // PATCOPY, height 10, width 20 at (0, 0)
    b.words(0x061D, {0x0042, 0x0000, 10, 10, 50, 50}); // BLACKNESS at (50, 50)
    Bytes pixel;
    Put32(pixel, Rgb(0, 255, 0));
    Put16(pixel, 90);
    Put16(pixel, 80);
    // The colour is written first, then y and then x, so 90 and 80 place the pixel at (80, 90);
    // the neighbour at x = 81 stays grey.
    b.raw(0x041F, pixel); // SetPixel at (80, 90)
    const QImage image = Play(b.build());
    EXPECT_EQ(image.pixel(15, 5), kBlue);
    EXPECT_EQ(image.pixel(25, 5), kGrey);
    EXPECT_EQ(image.pixel(55, 55), kBlack);
    EXPECT_EQ(image.pixel(80, 90), kGreen);
    EXPECT_EQ(image.pixel(81, 90), kGrey);
}

TEST(WmfPlayer, ArcsChordsAndPies)
{
    // A pie of the top-right quarter of a circle (counter-clockwise from 3 to 12 o'clock).
    WmfBuilder b = Start();
    SolidFill(b, Rgb(255, 0, 0));
    // The parameters are stored last to first, as the trailing comment lists them; the filled pie
    // covers only the top-right quarter of the circle about (50, 50).
    b.words(0x081A, {10, 50, 50, 90, 90, 90, 10, 10}); // end (50,10), start (90,50), box 10..90
    const QImage image = Play(b.build());
    EXPECT_EQ(image.pixel(65, 35), kRed);
    EXPECT_EQ(image.pixel(35, 35), kGrey);
    EXPECT_EQ(image.pixel(65, 65), kGrey);
    EXPECT_EQ(image.pixel(35, 65), kGrey);
}

TEST(WmfPlayer, TextDrawsInTheTextColourAtItsAlignment)
{
    WmfBuilder b = Start();
    b.font(-40, "Arial").select(0);
    b.words(0x0209, {0x00FF, 0}); // text colour red
    b.words(0x0102, {1});         // transparent background
    // The text starts at (5, 5) and, with no alignment record, extends right and down, so every
    // red pixel falls in the top half.
    b.textOut(5, 5, "HH");        // top-left aligned
    QImage image = Play(b.build());
    const int red = CountPixels(image, QRect(0, 0, 100, 50), kRed);
    EXPECT_GT(red, 100);
    EXPECT_EQ(CountPixels(image, QRect(0, 50, 100, 50), kRed), 0);

    // Right-and-bottom alignment puts the same text into the opposite corner.
    WmfBuilder r = Start();
    r.font(-40, "Arial").select(0);
    r.words(0x0209, {0x00FF, 0});
    r.words(0x0102, {1});
    // With right and bottom alignment the point (95, 95) is where the text ends, so its glyphs
    // land in the bottom-right quarter and none reach the top half.
    r.words(0x012E, {2 | 8});
    r.textOut(95, 95, "HH");
    image = Play(r.build());
    EXPECT_EQ(CountPixels(image, QRect(0, 0, 100, 50), kRed), 0);
    EXPECT_GT(CountPixels(image, QRect(50, 50, 50, 50), kRed), 100);
}

TEST(WmfPlayer, OpaqueBackgroundBoxesTheText)
{
    WmfBuilder b = Start();
    b.font(-20, "Arial").select(0);
    b.words(0x0201, {0xFF00, 0x0000}); // background green
    // No background-mode record comes before this text, so the green background box is drawn
    // behind the glyph while pixels away from the text stay grey.
    b.textOut(10, 10, "x");
    const QImage image = Play(b.build());
    EXPECT_GT(CountPixels(image, QRect(10, 10, 10, 20), kGreen), 20);
    EXPECT_EQ(image.pixel(50, 50), kGrey);
}

} // namespace
