/*
 * Checks the row helpers that turn packed indices and 16-, 24- and 32-bit samples into red, green,
 * blue bytes, and the whole-buffer helpers that unpack, swap, expand, flip, fill and reorder
 * pixels. Each test feeds small hand-made rows and compares the output with bytes worked out by
 * hand, including refusals that set ZorvexStatusBadArgument. The flip test installs a progress
 * hook with ZorvexTestSetProgressHook and clears it again at its end. The last test checks that
 * the helpers, refused calls included, leave the nesting counter where they found it.
 */
#include "imaging/RowConvert.h"
#include "imaging/ZorvexTesting.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using Bytes = std::vector<BYTE>;
using zorvex::ChannelMasks;

// RGBQUAD stores blue, green, red, reserved, so entry i has red i ^ 0x55, green 255 - i and blue
// i; entry 3 is red 0x56, green 252, blue 3.
std::array<RGBQUAD, 256> GreyPalette() {
  std::array<RGBQUAD, 256> palette{};
  for (int i = 0; i < 256; ++i) {
    // Distinct channels so a swapped red and blue would show.
    palette[i] = RGBQUAD{static_cast<BYTE>(i), static_cast<BYTE>(255 - i), static_cast<BYTE>(i ^ 0x55), 0};
  }
  return palette;
}

// Lays a palette entry out in the red, green, blue order the converters write.
Bytes Rgb(const RGBQUAD& q) { return {q.rgbRed, q.rgbGreen, q.rgbBlue}; }

TEST(RowToRgb, OneBitIsMostSignificantBitFirst) {
  const RGBQUAD palette[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
  // 0xB4 is 10110100 and the first pixel takes the top bit; only red, the first byte of each
  // output pixel, is checked.
  const BYTE row[1] = {0xB4};
  Bytes out(8 * 3);
  zorvex::RowToRgb(row, out.data(), 8, 1, palette, nullptr);
  const int expected[8] = {1, 0, 1, 1, 0, 1, 0, 0};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i * 3], expected[i] * 255) << i;
}

TEST(RowToRgb, FourAndEightBitIndicesGoThroughThePalette) {
  const auto palette = GreyPalette();
  // High nibble first: 0x3C gives indices 3 and 12, then 0xF0 gives 15; its low nibble lies past
  // the three-pixel width.
  const BYTE row4[2] = {0x3C, 0xF0};
  Bytes out(3 * 3);
  zorvex::RowToRgb(row4, out.data(), 3, 4, palette.data(), nullptr);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 3), Rgb(palette[3]));
  EXPECT_EQ(Bytes(out.begin() + 3, out.begin() + 6), Rgb(palette[12]));
  EXPECT_EQ(Bytes(out.begin() + 6, out.end()), Rgb(palette[15]));

  const BYTE row8[2] = {200, 7};
  Bytes out8(6);
  zorvex::RowToRgb(row8, out8.data(), 2, 8, palette.data(), nullptr);
  EXPECT_EQ(Bytes(out8.begin(), out8.begin() + 3), Rgb(palette[200]));
  EXPECT_EQ(Bytes(out8.begin() + 3, out8.end()), Rgb(palette[7]));
}

struct SixteenCase {
  std::uint16_t value;
  bool withMasks;
  ChannelMasks masks;
  Bytes expected;
};

TEST(RowToRgb, SixteenBitWithAndWithoutMasks) {
  const ChannelMasks m565{0xF800, 0x07E0, 0x001F};
  const ChannelMasks m555{0x7C00, 0x03E0, 0x001F};
  // Without masks the value is read as 5-5-5 and each field moves up three bits with the low bits
  // left at zero, so 31 becomes 0xF8. With 5-6-5 masks green 63 moves up two bits to 0xFC. A field
  // is shifted so its top bit lands on bit 7: mask 0x01E0 tops out at bit 8 and goes down one,
  // green 0x000F goes up four to 0xF0, blue 0x0003 up six to 0xC0.
  const std::vector<SixteenCase> cases = {
      {0x7FFF, false, {}, {0xF8, 0xF8, 0xF8}},
      {0x001F, false, {}, {0x00, 0x00, 0xF8}},
      {0x8000, false, {}, {0x00, 0x00, 0x00}},  // bit 15 is ignored
      {0xFFFF, true, m565, {0xF8, 0xFC, 0xF8}},
      {0xF800, true, m565, {0xF8, 0x00, 0x00}},
      {0x07E0, true, m565, {0x00, 0xFC, 0x00}},
      {0x7C00, true, m555, {0xF8, 0x00, 0x00}},
      // Top bit 8: shifted right by one.
      {0x01E0, true, ChannelMasks{0x01E0, 0, 0}, {0xF0, 0x00, 0x00}},
      // An empty mask counts as top bit 15 and contributes nothing.
      {0xFFFF, true, ChannelMasks{0, 0x000F, 0x0003}, {0x00, 0xF0, 0xC0}},
  };
  for (const auto& c : cases) {
    // The 16-bit value is stored low byte first.
    const BYTE row[2] = {static_cast<BYTE>(c.value), static_cast<BYTE>(c.value >> 8)};
    // Starts at 0xAA so a channel left unwritten would show.
    Bytes out(3, 0xAA);
    zorvex::RowToRgb(row, out.data(), 1, 16, nullptr, c.withMasks ? &c.masks : nullptr);
    EXPECT_EQ(out, c.expected) << std::hex << c.value;
  }
}

TEST(RowToRgb, TwentyFourAndThirtyTwoBitsReverseTheStoredOrder) {
  // Stored order is blue, green, red; the 32-bit row also carries a fourth byte (9) that never
  // reaches the output.
  const BYTE row24[6] = {1, 2, 3, 4, 5, 6};
  Bytes out(6);
  zorvex::RowToRgb(row24, out.data(), 2, 24, nullptr, nullptr);
  EXPECT_EQ(out, (Bytes{3, 2, 1, 6, 5, 4}));
  const BYTE row32[8] = {1, 2, 3, 9, 4, 5, 6, 9};
  zorvex::RowToRgb(row32, out.data(), 2, 32, nullptr, nullptr);
  EXPECT_EQ(out, (Bytes{3, 2, 1, 6, 5, 4}));
  Bytes untouched(3, 0xAA);
  zorvex::RowToRgb(row24, untouched.data(), 1, 2, nullptr, nullptr);
  EXPECT_EQ(untouched, Bytes(3, 0xAA)) << "an unknown bit count writes nothing";
}

TEST(RowToRgbMasked32, HonoursMasksInAnyOrderAndWidth) {
  struct Case { ChannelMasks masks; std::uint32_t value; Bytes expected; };
  // Each field is cut by its mask and aligned on its top bit: with the first masks, 0x12345678
  // gives red 0x12, green 0x67 and blue 0x34. In the ten-bit case 0x3FF003FF fills red and blue
  // and leaves green at zero.
  const std::vector<Case> cases = {
      // Red in the top byte, green at bits 4..11, blue in the third byte.
      {{0xFF000000, 0x00000FF0, 0x00FF0000}, 0x12345678, {0x12, 0x67, 0x34}},
      // Ten-bit fields keep their top eight bits.
      {{0x3FF00000, 0x000FFC00, 0x000003FF}, 0x3FF003FF, {0xFF, 0x00, 0xFF}},
      // A seven-bit field is shifted up, not replicated.
      {{0xFE000000, 0x01FFFF80, 0x0000007F}, 0xFE00007F, {0xFE, 0x00, 0xFE}},
      // An empty mask gives zero.
      {{0x00FF0000, 0, 0x000000FF}, 0xFFFFFFFF, {0xFF, 0x00, 0xFF}},
  };
  for (const Case& c : cases) {
    // The 32-bit value is stored low byte first.
    const BYTE row[4] = {static_cast<BYTE>(c.value), static_cast<BYTE>(c.value >> 8),
                         static_cast<BYTE>(c.value >> 16), static_cast<BYTE>(c.value >> 24)};
    Bytes out(3);
    zorvex::RowToRgbMasked32(row, out.data(), 1, c.masks);
    EXPECT_EQ(out, c.expected) << std::hex << c.value;
  }
}

TEST(UnpackIndices, SameBitOrderAsTheRowConversion) {
  const BYTE one[1] = {0xB4};
  Bytes out(8);
  zorvex::UnpackIndices(one, out.data(), 8, 1);
  EXPECT_EQ(out, (Bytes{1, 0, 1, 1, 0, 1, 0, 0}));
  // 0x3C, 0xA0 gives 3, 12 and 10; the trailing zero nibble is past the width.
  const BYTE four[2] = {0x3C, 0xA0};
  Bytes out4(3);
  zorvex::UnpackIndices(four, out4.data(), 3, 4);
  EXPECT_EQ(out4, (Bytes{3, 12, 10}));
  const BYTE eight[3] = {9, 8, 7};
  Bytes out8(3);
  zorvex::UnpackIndices(eight, out8.data(), 3, 8);
  EXPECT_EQ(out8, (Bytes{9, 8, 7}));
}

TEST(UnpackSamples, PacksAcrossByteBoundaries) {
  ZorvexStatus status = 0;
  const BYTE ab[2] = {0xAB, 0xCD};
  Bytes out(4);
  // Four-bit samples come out one per byte, high nibble first: 0xAB, 0xCD gives 0x0A, 0x0B, 0x0C,
  // 0x0D.
  ASSERT_TRUE(zorvex::UnpackSamples(ab, 4, 1, 4, out.data(), &status));
  EXPECT_EQ(out, (Bytes{0x0A, 0x0B, 0x0C, 0x0D}));

  const BYTE e0[2] = {0xE0, 0x00};
  Bytes out3(3);
  // 0xE0 is 11100000: samples 111, 000, 000.
  ASSERT_TRUE(zorvex::UnpackSamples(e0, 3, 1, 3, out3.data(), &status));
  EXPECT_EQ(out3, (Bytes{7, 0, 0}));

  // 5 bits over 10110011 10110101: 10110, then 011 + 10 straddling, then 11010.
  const BYTE five[2] = {0xB3, 0xB5};
  Bytes out5(3);
  ASSERT_TRUE(zorvex::UnpackSamples(five, 3, 1, 5, out5.data(), &status));
  EXPECT_EQ(out5, (Bytes{22, 14, 26}));

  const BYTE eight[4] = {1, 2, 3, 4};
  Bytes out8(4);
  // Two by two eight-bit samples come out as the same four bytes in order.
  ASSERT_TRUE(zorvex::UnpackSamples(eight, 2, 2, 8, out8.data(), &status));
  EXPECT_EQ(out8, (Bytes{1, 2, 3, 4}));
  // The accepted calls leave the status as it was.
  EXPECT_EQ(status, 0);
}

TEST(UnpackSamples, RefusesBadArguments) {
  const BYTE in[1] = {0};
  BYTE out[8];
  // Widths of 0, 9 and -1 are refused, as are a null input and a null output, each with
  // ZorvexStatusBadArgument.
  for (int bits : {0, 9, -1}) {
    ZorvexStatus status = 0;
    EXPECT_FALSE(zorvex::UnpackSamples(in, 1, 1, bits, out, &status));
    EXPECT_EQ(status, ZorvexStatusBadArgument);
  }
  ZorvexStatus status = 0;
  EXPECT_FALSE(zorvex::UnpackSamples(nullptr, 1, 1, 1, out, &status));
  EXPECT_EQ(status, ZorvexStatusBadArgument);
  status = 0;
  EXPECT_FALSE(zorvex::UnpackSamples(in, 1, 1, 1, nullptr, &status));
  EXPECT_EQ(status, ZorvexStatusBadArgument);
}

TEST(SwapAndExpand, SwapRedBlueAndIndicesToRgb) {
  Bytes pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  // Swaps the first and third byte of each three-byte pixel in a 2 by 2 picture; the middle byte
  // stays.
  zorvex::SwapRedBlue(pixels.data(), 2, 2);
  EXPECT_EQ(pixels, (Bytes{3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10}));

  const auto palette = GreyPalette();
  const BYTE indices[4] = {0, 1, 254, 255};
  Bytes out(12);
  ZorvexStatus status = 0;
  // Indices 0, 1, 254 and 255 expand through the palette; only the last pixel, index 255, is
  // compared.
  ASSERT_TRUE(zorvex::IndicesToRgb(indices, out.data(), 2, 2, palette.data(), &status));
  EXPECT_EQ(Bytes(out.begin() + 9, out.end()), Rgb(palette[255]));
  EXPECT_FALSE(zorvex::IndicesToRgb(nullptr, out.data(), 2, 2, palette.data(), &status));
  EXPECT_EQ(status, ZorvexStatusBadArgument);
}

TEST(FlipVertically, ExchangesRowsAroundTheMiddle) {
  Bytes image = {1, 1, 2, 2, 3, 3};
  ZorvexStatus status = 0;
  // Rows are 2 bytes wide here; with three rows the outer two exchange and the middle one stays.
  ASSERT_TRUE(zorvex::FlipVertically(image.data(), 2, 3, &status));
  EXPECT_EQ(image, (Bytes{3, 3, 2, 2, 1, 1}));
  Bytes even = {1, 2, 3, 4};
  ASSERT_TRUE(zorvex::FlipVertically(even.data(), 1, 4, &status));
  EXPECT_EQ(even, (Bytes{4, 3, 2, 1}));
  BYTE nothing = 9;
  // Zero rows succeed and touch nothing.
  EXPECT_TRUE(zorvex::FlipVertically(&nothing, 1, 0, &status));
  EXPECT_EQ(nothing, 9);
  EXPECT_FALSE(zorvex::FlipVertically(nullptr, 1, 1, &status));
  EXPECT_EQ(status, ZorvexStatusBadArgument);
}

// The hook is a plain function pointer and cannot capture, so its record lives here; the test that
// uses it clears it first.
std::vector<std::pair<int, int>> g_progress;
// Records each (done, total) report and returns 0 on the second, which asks the running operation
// to stop.
std::int32_t StopAtSecondReport(std::int32_t done, std::int32_t total, std::uint32_t) {
  g_progress.emplace_back(done, total);
  return g_progress.size() >= 2 ? 0 : 1;
}

TEST(FlipVertically, ReportsWhenOutermostAndStopsOnRequest) {
  g_progress.clear();
  ZorvexTestSetProgressHook(StopAtSecondReport, 0);
  Bytes image = {1, 2, 3, 4, 5};
  ZorvexStatus status = 0;
  // Five one-byte rows: the flip reports 0 of 5 before it starts and 2 of 5 later, where the
  // hook's 0 ends it with a false result and ZorvexStatusStopped.
  EXPECT_FALSE(zorvex::FlipVertically(image.data(), 1, 5, &status));
  EXPECT_EQ(status, ZorvexStatusStopped);
  EXPECT_EQ(g_progress, (std::vector<std::pair<int, int>>{{0, 5}, {2, 5}}));
  // Inside another operation the same call is silent and runs to the end.
  g_progress.clear();
  {
    // Held only for this scope, so the outer operation has ended before the hook is cleared.
    zorvex::Operation reader;
    status = 0;
    EXPECT_TRUE(zorvex::FlipVertically(image.data(), 1, 5, &status));
  }
  EXPECT_TRUE(g_progress.empty());
  // Clears the hook for later tests; failed EXPECTs do not return, so this line is still reached.
  ZorvexTestSetProgressHook(nullptr, 0);
}

TEST(RgbToBottomUpBgr, LastSourceRowFirstAndPaddingKept) {
  const Bytes pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};  // 2 x 2
  Bytes out(16, 0xEE);
  // Each 6-byte row goes into an 8-byte stride: the last source row 7..12 lands first as 9, 8, 7,
  // 12, 11, 10, and the two bytes after each row keep their 0xEE.
  EXPECT_EQ(zorvex::RgbToBottomUpBgr(pixels.data(), out.data(), 2, 2, 8), ZorvexStatusOk);
  EXPECT_EQ(out, (Bytes{9, 8, 7, 12, 11, 10, 0xEE, 0xEE, 3, 2, 1, 6, 5, 4, 0xEE, 0xEE}));
  // Zero width, zero height or null pixels are refused.
  EXPECT_EQ(zorvex::RgbToBottomUpBgr(pixels.data(), out.data(), 0, 2, 8), ZorvexStatusBadArgument);
  EXPECT_EQ(zorvex::RgbToBottomUpBgr(pixels.data(), out.data(), 2, 0, 8), ZorvexStatusBadArgument);
  EXPECT_EQ(zorvex::RgbToBottomUpBgr(nullptr, out.data(), 2, 2, 8), ZorvexStatusBadArgument);
}

struct FillCase {
  const char* name;
  int left, top, width, height;
  std::uint32_t colour;
  int bpp;
  // A pixel's index is row * 4 + column.
  std::vector<int> filledPixels;  // indices of a 4 x 3 image expected to change
};

TEST(FillRectangle, ClipsAndFills) {
  // The rectangle is cut to the 4 by 3 picture: left 2, top 1, 10 by 10 keeps columns 2..3 of rows
  // 1..2, pixels 6, 7, 10 and 11; left -1 with width 2 keeps only column 0; starting at the right
  // or bottom edge changes nothing yet still succeeds.
  const std::vector<FillCase> cases = {
      {"whole image uniform", 0, 0, 4, 3, 0x808080, 3, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
      {"part uniform", 1, 1, 2, 1, 0x808080, 3, {5, 6}},
      {"clipped right and bottom", 2, 1, 10, 10, 0x123456, 3, {6, 7, 10, 11}},
      {"left beyond", 4, 0, 2, 2, 0x123456, 3, {}},
      {"top beyond", 0, 3, 2, 2, 0x123456, 3, {}},
      {"negative left clipped at the edge", -1, 0, 2, 1, 0x123456, 3, {0}},
      {"four bytes", 0, 2, 2, 1, 0x01020304, 4, {8, 9}},
      {"four bytes uniform whole", 0, 0, 4, 3, 0x07070707, 4, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
  };
  for (const auto& c : cases) {
    Bytes image(4 * 3 * c.bpp, 0);
    ZorvexStatus status = 0;
    EXPECT_TRUE(zorvex::FillRectangle(image.data(), 4, 3, c.left, c.top, c.width, c.height,
                                      c.colour, c.bpp, &status)) << c.name;
    for (int p = 0; p < 12; ++p) {
      const bool filled = std::find(c.filledPixels.begin(), c.filledPixels.end(), p) != c.filledPixels.end();
      for (int b = 0; b < c.bpp; ++b) {
        // Colour bytes go down low byte first, so 0x01020304 at four bytes per pixel writes 4, 3,
        // 2, 1.
        const BYTE want = filled ? static_cast<BYTE>(c.colour >> (8 * b)) : 0;
        EXPECT_EQ(image[p * c.bpp + b], want) << c.name << " pixel " << p << " byte " << b;
      }
    }
  }
  Bytes image(12);
  ZorvexStatus status = 0;
  // Two bytes per pixel is refused, as is a null picture.
  EXPECT_FALSE(zorvex::FillRectangle(image.data(), 2, 2, 0, 0, 2, 2, 0, 2, &status));
  EXPECT_EQ(status, ZorvexStatusBadArgument);
  status = 0;
  EXPECT_FALSE(zorvex::FillRectangle(nullptr, 2, 2, 0, 0, 2, 2, 0, 3, &status));
  EXPECT_EQ(status, ZorvexStatusBadArgument);
}

TEST(ScratchBuffer, ResizeKeepsSameCountAndEmptiesAtZero) {
  zorvex::ByteScratch scratch(4);
  ASSERT_NE(scratch.Data(), nullptr);
  scratch.Data()[0] = 42;
  BYTE* before = scratch.Data();
  // Resizing to the same count keeps the block and its contents; resizing to zero leaves no block
  // and a count of 0.
  scratch.Resize(4);
  EXPECT_EQ(scratch.Data(), before);
  EXPECT_EQ(scratch.Data()[0], 42);
  scratch.Resize(0);
  EXPECT_EQ(scratch.Data(), nullptr);
  EXPECT_EQ(scratch.Count(), 0u);
  zorvex::WordScratch words(3);
  EXPECT_EQ(words.Count(), 3u);
  // Release empties the scratch the same way.
  words.Release();
  EXPECT_EQ(words.Data(), nullptr);
}

// Mixes accepted calls with refused ones (nine-bit samples, a null flip, five bytes per pixel), so
// each early return must give back the nesting it took.
TEST(RowConversions, KeepTheNestingCounterBalanced) {
  const std::int32_t before = ZorvexTestNesting();
  const auto palette = GreyPalette();
  const BYTE row[3] = {1, 2, 3};
  Bytes out(9);
  ZorvexStatus status = 0;
  zorvex::RowToRgb(row, out.data(), 3, 8, palette.data(), nullptr);
  zorvex::UnpackIndices(row, out.data(), 3, 8);
  zorvex::UnpackSamples(row, 3, 1, 9, out.data(), &status);
  zorvex::FlipVertically(nullptr, 1, 1, &status);
  zorvex::FillRectangle(out.data(), 1, 1, 0, 0, 1, 1, 0, 5, &status);
  EXPECT_EQ(ZorvexTestNesting(), before);
}

}  // namespace
