#include "platform/metafile/Dib.h"

#include "MetafileBuilder.h"

#include <gtest/gtest.h>

using namespace metafile;
using namespace metafile::testing;

namespace {

std::span<const BYTE> Span(const Bytes& b)
{
    return std::span<const BYTE>(b.data(), b.size());
}

QRgb At(const QImage& image, int x, int y)
{
    return image.pixel(x, y);
}

TEST(Dib, DecodesEveryUncompressedDepth)
{
    // A 3 x 2 picture: red, green, blue on top; white, black, grey below.
    const std::vector<std::uint32_t> rgb = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x000000, 0x808080};
    const std::vector<std::uint32_t> palette = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x000000, 0x808080};
    const std::vector<std::uint32_t> indices = {0, 1, 2, 3, 4, 5};
    struct Case {
        int bits;
        std::vector<std::uint32_t> pixels;
        std::vector<std::uint32_t> table;
    };
    const Case cases[] = {
        {24, rgb, {}},
        {32, rgb, {}},
        {8, indices, palette},
        {4, indices, palette},
    };
    for (const Case& c : cases) {
        const Bytes dib = PackedDib(3, 2, c.bits, c.pixels, c.table);
        const QImage image = DecodePackedDib(Span(dib), {});
        ASSERT_FALSE(image.isNull()) << c.bits;
        ASSERT_EQ(image.size(), QSize(3, 2));
        EXPECT_EQ(At(image, 0, 0), qRgb(255, 0, 0)) << c.bits;
        EXPECT_EQ(At(image, 1, 0), qRgb(0, 255, 0)) << c.bits;
        EXPECT_EQ(At(image, 2, 0), qRgb(0, 0, 255)) << c.bits;
        EXPECT_EQ(At(image, 0, 1), qRgb(255, 255, 255)) << c.bits;
        EXPECT_EQ(At(image, 1, 1), qRgb(0, 0, 0)) << c.bits;
        EXPECT_EQ(At(image, 2, 1), qRgb(128, 128, 128)) << c.bits;
    }
}

TEST(Dib, DecodesOneBitWithItsTable)
{
    const Bytes dib = PackedDib(9, 1, 1, {1, 0, 1, 0, 0, 0, 0, 0, 1}, {0x0000FF, 0xFFFF00});
    const QImage image = DecodePackedDib(Span(dib), {});
    ASSERT_EQ(image.size(), QSize(9, 1));
    EXPECT_EQ(At(image, 0, 0), qRgb(255, 255, 0));
    EXPECT_EQ(At(image, 1, 0), qRgb(0, 0, 255));
    EXPECT_EQ(At(image, 8, 0), qRgb(255, 255, 0));
}

TEST(Dib, TopDownRowsAndPaletteIndices)
{
    // 1 x 2, 8 bits, height -2 (rows stored top first), a table of two 16-bit palette
    // indices (2 and 1), then the rows: index 0 on top, index 1 below.
    Bytes dib = PackedDib(1, 1, 8, {0}, {0, 0});
    dib.resize(40);
    Set32(dib, 8, static_cast<std::uint32_t>(-2));
    Put16(dib, 2);
    Put16(dib, 1);
    Put32(dib, 0);
    Put32(dib, 1);
    const std::vector<QRgb> palette = {qRgb(1, 1, 1), qRgb(200, 0, 0), qRgb(0, 0, 200)};
    DibDecodeOptions options;
    options.usage = 1;
    options.palette = &palette;
    const QImage image = DecodePackedDib(Span(dib), options);
    ASSERT_EQ(image.size(), QSize(1, 2));
    EXPECT_EQ(At(image, 0, 0), qRgb(0, 0, 200));
    EXPECT_EQ(At(image, 0, 1), qRgb(200, 0, 0));
}

TEST(Dib, SixteenBitFiveFiveFiveAndBitFields)
{
    Bytes plain = PackedDib(1, 1, 24, {0});
    // 16-bit, no masks: 5-5-5 with red in the top bits.
    Bytes b16(plain.begin(), plain.begin() + 40);
    b16[14] = 16;
    Put16(b16, 0x7C00); // pure red
    Put16(b16, 0);
    QImage image = DecodePackedDib(Span(b16), {});
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(At(image, 0, 0), qRgb(255, 0, 0));

    // 16-bit bit fields 5-6-5 (masks after the header): pure green.
    Bytes bf(plain.begin(), plain.begin() + 40);
    bf[14] = 16;
    bf[16] = 3;
    Put32(bf, 0xF800);
    Put32(bf, 0x07E0);
    Put32(bf, 0x001F);
    Put16(bf, 0x07E0);
    Put16(bf, 0);
    image = DecodePackedDib(Span(bf), {});
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(At(image, 0, 0), qRgb(0, 255, 0));
}

TEST(Dib, RunLengthEightWithEscapes)
{
    Bytes dib = PackedDib(4, 3, 8, std::vector<std::uint32_t>(12, 0), {0x000000, 0xFF0000, 0x00FF00});
    dib.resize(40 + 12);
    dib[16] = 1; // RLE8
    const Bytes runs = {
        4, 1,             // bottom row: four red
        0, 0,             // end of line
        0, 3, 2, 2, 2, 0, // absolute run of three green, padded
        0, 2, 1, 1,       // delta: one right and one up, which is past the end of the top row
        1, 1,             // one red
        0, 1,             // end of bitmap
    };
    dib.insert(dib.end(), runs.begin(), runs.end());
    const QImage image = DecodePackedDib(Span(dib), {});
    ASSERT_EQ(image.size(), QSize(4, 3));
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(At(image, x, 2), qRgb(255, 0, 0)) << x;
    EXPECT_EQ(At(image, 0, 1), qRgb(0, 255, 0));
    EXPECT_EQ(At(image, 2, 1), qRgb(0, 255, 0));
    EXPECT_EQ(qAlpha(At(image, 3, 1)), 0); // never written: transparent
    // After the delta the cursor stands past the top row's end: its run is dropped.
    EXPECT_EQ(qAlpha(At(image, 0, 0)), 0);
}

TEST(Dib, RunLengthDataThatOverrunsThePictureStaysInside)
{
    Bytes dib = PackedDib(2, 2, 8, std::vector<std::uint32_t>(4, 0), {0, 0xFFFFFF});
    dib.resize(40 + 8);
    dib[16] = 1;
    const Bytes runs = {255, 1, 0, 0, 255, 1, 0, 0, 255, 1, 0, 2, 255, 255, 5, 1, 0, 200, 1};
    dib.insert(dib.end(), runs.begin(), runs.end());
    const QImage image = DecodePackedDib(Span(dib), {});
    ASSERT_EQ(image.size(), QSize(2, 2));
    EXPECT_EQ(At(image, 0, 1), qRgb(255, 255, 255));
    EXPECT_EQ(At(image, 1, 0), qRgb(255, 255, 255));
}

TEST(Dib, RefusesDamagedHeadersAndShortData)
{
    const Bytes good = PackedDib(4, 4, 24, std::vector<std::uint32_t>(16, 0x123456));
    ASSERT_FALSE(DecodePackedDib(Span(good), {}).isNull());
    const auto with = [&](std::size_t at, std::uint32_t value) {
        Bytes b = good;
        Set32(b, at, value);
        return b;
    };
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"rows cut short", Bytes(good.begin(), good.end() - 1)},
        {"header size past the data", with(0, 0x10000)},
        {"unknown header size", with(0, 20)},
        {"zero width", with(4, 0)},
        {"negative width", with(4, static_cast<std::uint32_t>(-4))},
        {"most negative height", with(8, 0x80000000u)},
        {"enormous picture", [&] { Bytes b = with(4, 0x10000); Set32(b, 8, 0x10000); return b; }()},
        {"unknown compression", with(16, 9)},
        {"run-length on 24 bits", with(16, 1)},
        {"colour table past the data", [&] { Bytes b = PackedDib(1, 1, 8, {0}, {0}); Set32(b, 32, 0xFFFFFFFF); return b; }()},
        {"bit depth 7", [&] { Bytes b = good; b[14] = 7; return b; }()},
        {"empty", Bytes{}},
    };
    for (const auto& [name, bytes] : cases)
        EXPECT_TRUE(DecodePackedDib(Span(bytes), {}).isNull()) << name;
}

TEST(Dib, PartialScansDecodeOnlyTheRowsGiven)
{
    // A 1 x 4 bitmap of which only the bottom two rows are supplied.
    Bytes dib = PackedDib(1, 4, 24, {0, 0, 0xFF0000, 0x0000FF});
    dib.resize(40 + 2 * 4);
    DibDecodeOptions options;
    options.rowsOverride = 2;
    const QImage strip = DecodePackedDib(Span(dib), options);
    ASSERT_EQ(strip.size(), QSize(1, 2));
    EXPECT_EQ(At(strip, 0, 1), qRgb(0, 0, 255));
    EXPECT_EQ(At(strip, 0, 0), qRgb(255, 0, 0));
    // Without the override the same bytes are too short for the picture they announce.
    EXPECT_TRUE(DecodePackedDib(Span(dib), {}).isNull());
}

TEST(Dib, KeepsPremultipliedAlphaWhenAsked)
{
    const Bytes dib = PackedDib(1, 1, 32, {0x80400000}); // alpha 128, red 64
    DibDecodeOptions options;
    options.keepAlpha = true;
    const QImage image = DecodePackedDib(Span(dib), options);
    ASSERT_FALSE(image.isNull());
    const QRgb premultiplied = reinterpret_cast<const QRgb*>(image.constScanLine(0))[0];
    EXPECT_EQ(qAlpha(premultiplied), 128);
    EXPECT_EQ(qRed(premultiplied), 64);
    EXPECT_EQ(qAlpha(DecodePackedDib(Span(dib), {}).pixel(0, 0)), 255);
}

} // namespace
