/*
 * Tests the PNG entry points by building each input with libpng's own writer and checking the
 * library's output against values worked out from the same fixture. `PngPicture` describes a
 * picture and its optional chunks, `Encode` turns it into file bytes, and `Read` or `ReadReduced`
 * feed those bytes through a memory source and collect pixels, size, palette and the last status.
 * The tests cover 8-, 24- and 32-bit output, reduction while reading, gamma, header and text
 * queries, and argument checks. Hostile inputs are also tried: truncated, resized, bit-flipped and
 * memory-hungry files, with `GlobalLiveBlockCount` confirming that failures leave no block behind.
 */
#include "TestSupport.h"
#include "imaging/Context.h"
#include "imaging/ZorvexTesting.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <png.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

namespace {

using testsupport::MemorySource;
using testsupport::OwnedBlock;

// ---- fixtures made with libpng's own writer ----

struct Text {
  // Keyword and text are kept as strings so that `TextArray` can point into them; a `Text` must
  // outlive any array built from it.
  std::string keyword;
  std::string text;
  bool compressed = false;
};

// Fields left at their defaults give a 4 x 4, 8-bit RGB picture with no ancillary chunks; each
// test changes only what it needs.
struct PngPicture {
  int width = 4;
  int height = 4;
  int bitDepth = 8;
  int colourType = PNG_COLOR_TYPE_RGB;
  bool interlaced = false;
  // Must hold exactly `RowBytes() * height` bytes, because `Encode` takes one row pointer every
  // `RowBytes()` bytes.
  std::vector<BYTE> rows;  // packed rows as stored, RowBytes() each
  std::vector<png_color> plte;
  std::vector<BYTE> trnsAlphas;
  // Written as a separate tRNS chunk from `trnsAlphas`; for grey files only its `gray` member
  // matters, so a zeroed value makes level 0 transparent.
  std::optional<png_color_16> trnsColour;  // the transparent grey or colour of a tRNS chunk
  std::optional<png_color_16> background;
  double gamma = 0;  // 0: no gAMA chunk
  // Horizontal density, vertical density and unit, passed to `png_set_pHYs` in that order.
  std::optional<std::array<std::uint32_t, 3>> phys;
  // Set before `png_write_info`, so these land ahead of the image data.
  std::vector<Text> textsBefore;
  // Set after the image is written, so `png_write_end` places them after the image data.
  std::vector<Text> textsAfter;

  // Palette and plain grey both fall to the default of one sample per pixel.
  int Channels() const {
    switch (colourType) {
      case PNG_COLOR_TYPE_RGB: return 3;
      case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
      case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
      default: return 1;
    }
  }
  // Rounds up to whole bytes: 5 pixels of 4-bit palette give (5*1*4+7)/8 = 3 bytes, and 4 pixels
  // of 8-bit RGB give 12.
  std::size_t RowBytes() const {
    return (static_cast<std::size_t>(width) * Channels() * bitDepth + 7) / 8;
  }
};

// libpng write callback: the io pointer is the output vector given to `png_set_write_fn`, and each
// call appends to it.
void WriteToVector(png_structp png, png_bytep data, std::size_t length) {
  auto* out = static_cast<std::vector<BYTE>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}
// Flushing has nothing to do because the output is only a vector in memory.
void FlushNothing(png_structp) {}

// The entries borrow the strings' buffers, so the returned array is valid only while `texts` is
// unchanged and alive.
std::vector<png_text> TextArray(const std::vector<Text>& texts) {
  std::vector<png_text> array;
  for (const Text& t : texts) {
    png_text entry{};
    entry.compression = t.compressed ? PNG_TEXT_COMPRESSION_zTXt : PNG_TEXT_COMPRESSION_NONE;
    entry.key = const_cast<char*>(t.keyword.c_str());
    entry.text = const_cast<char*>(t.text.c_str());
    entry.text_length = t.text.size();
    array.push_back(entry);
  }
  return array;
}

// The picture's fields are trusted to be consistent, so a picture libpng rejects lands in the
// `setjmp` branch rather than crashing.
std::vector<BYTE> Encode(const PngPicture& p) {
  std::vector<BYTE> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by jumping back here; the test is marked failed and an empty vector
  // returned, so callers then see a read failure instead of a crash.
  if (setjmp(png_jmpbuf(png))) {
    ADD_FAILURE() << "libpng refused the fixture";
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, WriteToVector, FlushNothing);
  png_set_IHDR(png, info, static_cast<png_uint_32>(p.width), static_cast<png_uint_32>(p.height),
               p.bitDepth, p.colourType,
               p.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!p.plte.empty()) {
    png_set_PLTE(png, info, p.plte.data(), static_cast<int>(p.plte.size()));
  }
  if (!p.trnsAlphas.empty()) {
    // A null colour pointer makes this an alpha list for palette entries, one per entry from index
    // 0.
    png_set_tRNS(png, info, p.trnsAlphas.data(), static_cast<int>(p.trnsAlphas.size()), nullptr);
  }
  if (p.trnsColour) {
    png_color_16 transparent = *p.trnsColour;
    // A null alpha list with a count of 1 makes this the single transparent grey or colour.
    png_set_tRNS(png, info, nullptr, 1, &transparent);
  }
  if (p.background) {
    png_color_16 bg = *p.background;
    png_set_bKGD(png, info, &bg);
  }
  if (p.gamma != 0) png_set_gAMA(png, info, p.gamma);
  if (p.phys) png_set_pHYs(png, info, (*p.phys)[0], (*p.phys)[1], static_cast<int>((*p.phys)[2]));
  // `before` and `after` stay alive until the write ends, since libpng may keep the pointers from
  // `png_set_text` until then.
  auto before = TextArray(p.textsBefore);
  if (!before.empty()) png_set_text(png, info, before.data(), static_cast<int>(before.size()));
  png_write_info(png, info);
  std::vector<png_bytep> rowPointers;
  for (int y = 0; y < p.height; ++y) {
    // Points into `p.rows` without copying; libpng only reads through these pointers, despite the
    // cast.
    rowPointers.push_back(const_cast<BYTE*>(p.rows.data() + y * p.RowBytes()));
  }
  png_write_image(png, rowPointers.data());
  auto after = TextArray(p.textsAfter);
  // Text attached after `png_write_image` is written out by `png_write_end`, after the image data.
  if (!after.empty()) png_set_text(png, info, after.data(), static_cast<int>(after.size()));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// A linear congruential generator with a fixed seed, so each fixture is the same on every run;
// different seeds keep fixtures distinct.
std::vector<BYTE> Noise(std::size_t n, unsigned seed = 11) {
  std::vector<BYTE> v(n);
  unsigned x = seed;
  for (BYTE& b : v) {
    x = x * 1103515245u + 12345u;
    // Takes bits 16 to 23 of the state, whose low bits repeat too quickly.
    b = static_cast<BYTE>(x >> 16);
  }
  return v;
}

PngPicture Rgba(int width, int height) {
  PngPicture p;
  p.width = width;
  p.height = height;
  p.colourType = PNG_COLOR_TYPE_RGB_ALPHA;
  p.rows = Noise(p.RowBytes() * height);
  // Fully transparent and fully opaque pixels among the random ones.
  for (int i = 0; i < width * height; i += 3) p.rows[i * 4 + 3] = (i % 2 == 0) ? 0 : 255;
  return p;
}

// Width, height and status start at -1 so that a value the library never wrote stands out.
struct ReadResult {
  OwnedBlock pixels;
  std::int32_t width = -1;
  std::int32_t height = -1;
  ZorvexStatus status = -1;
  RGBQUAD palette[256];
};

// The palette is filled with 0xEE first, so any entry the read did not write shows up in the
// palette checks.
ReadResult Read(const std::vector<BYTE>& bytes, int bits) {
  auto source = MemorySource(bytes);
  EXPECT_NE(source, nullptr);
  ReadResult r;
  std::memset(r.palette, 0xEE, sizeof r.palette);
  r.pixels.reset(ZorvexReadPng(source.get(), &r.width, &r.height, bits, r.palette));
  // Fetched at once, before any other library call can change the last status.
  r.status = ZorvexGetLastStatus();
  return r;
}

// Only as many bytes as the caller names are copied; the caller must not name more than the block
// holds.
std::vector<BYTE> Copy(const ReadResult& r, std::size_t bytes) {
  return std::vector<BYTE>(r.pixels.get(), r.pixels.get() + bytes);
}

// With the screen gamma of 2.9 libpng composites in linear light: colour and background are
// raised to 2.9, mixed by alpha, and the mix is taken back to the screen.
double LinearMix(int colour, int alpha, int background) {
  // Both terms stay in linear light; the caller raises the 8-bit result to 2.9 as well before
  // comparing.
  const double a = alpha / 255.0;
  return std::pow(colour / 255.0, 2.9) * a + std::pow(background / 255.0, 2.9) * (1 - a);
}

// ---- 24 and 32 bits ----

TEST(PngRead, RgbaAt24IsCompositedOverBlackOrOverItsBackground) {
  // The first pass has no bKGD, so transparent pixels must come out black; the second pass writes
  // a background and expects it instead.
  for (bool withBackground : {false, true}) {
    PngPicture p = Rgba(9, 7);
    const int bg[3] = {withBackground ? 40 : 0, withBackground ? 200 : 0, withBackground ? 90 : 0};
    if (withBackground) {
      png_color_16 colour{};
      colour.red = 40;
      colour.green = 200;
      colour.blue = 90;
      p.background = colour;
    }
    ReadResult r = Read(Encode(p), 24);
    ASSERT_NE(r.pixels, nullptr);
    EXPECT_EQ(r.status, ZorvexStatusOk);
    EXPECT_EQ(r.width, 9);
    EXPECT_EQ(r.height, 7);
    EXPECT_EQ(GlobalSize(r.pixels.get()), 9u * 7 * 3);
    for (int i = 0; i < 9 * 7; ++i) {
      const BYTE* in = &p.rows[i * 4];
      for (int c = 0; c < 3; ++c) {
        const int got = r.pixels.get()[i * 3 + c];
        // Only the two end alphas have exact results; alpha 0 gives the background and alpha 255
        // the colour unchanged.
        if (in[3] == 0) {
          ASSERT_EQ(got, bg[c]) << "pixel " << i << " channel " << c;
        } else if (in[3] == 255) {
          ASSERT_EQ(got, in[c]) << "pixel " << i << " channel " << c;
        } else {
          // Compared in linear light, where libpng's 8-bit tables are accurate to a few steps.
          const double gotLinear = 255 * std::pow(got / 255.0, 2.9);
          // A tolerance of 3.5 out of 255 in linear light allows for rounding in both directions.
          ASSERT_NEAR(gotLinear, 255 * LinearMix(in[c], in[3], bg[c]), 3.5)
              << "pixel " << i << " channel " << c << " alpha " << int{in[3]};
        }
      }
    }
  }
}

TEST(PngRead, At32AlphaIsKeptAndOpaqueFilesGet255) {
  PngPicture rgba = Rgba(5, 6);
  ReadResult r = Read(Encode(rgba), 32);
  ASSERT_NE(r.pixels, nullptr);
  EXPECT_EQ(r.status, ZorvexStatusOk);
  // An RGBA file read at 32 bits comes back byte for byte, so channel order and alpha are
  // untouched.
  EXPECT_EQ(Copy(r, rgba.rows.size()), rgba.rows);

  PngPicture rgb;
  rgb.width = 5;
  rgb.height = 6;
  rgb.rows = Noise(rgb.RowBytes() * 6, 3);
  ReadResult opaque = Read(Encode(rgb), 32);
  ASSERT_NE(opaque.pixels, nullptr);
  EXPECT_EQ(opaque.status, ZorvexStatusOk);
  // 5 x 6 = 30 pixels: the colour bytes match the file, and the added fourth byte is always 255.
  for (int i = 0; i < 30; ++i) {
    ASSERT_EQ(std::memcmp(opaque.pixels.get() + i * 4, &rgb.rows[i * 3], 3), 0) << i;
    ASSERT_EQ(opaque.pixels.get()[i * 4 + 3], 255) << i;
  }
}

// Palette files with tRNS keep their alpha at 32 bits through expansion.
TEST(PngRead, PaletteAndGreyExpandToRgbAt24And32) {
  PngPicture p;
  p.width = 6;
  p.height = 2;
  p.colourType = PNG_COLOR_TYPE_PALETTE;
  p.plte = {{10, 20, 30}, {200, 100, 50}, {0, 255, 0}};
  // Index 0 is opaque, index 1 fully transparent, and index 2 has no tRNS entry, so it reads as
  // opaque.
  p.trnsAlphas = {255, 0};
  p.rows = {0, 1, 2, 2, 1, 0, 1, 1, 0, 0, 2, 2};
  const auto bytes = Encode(p);
  ReadResult at32 = Read(bytes, 32);
  ASSERT_NE(at32.pixels, nullptr);
  for (int i = 0; i < 12; ++i) {
    const png_color& c = p.plte[p.rows[i]];
    const BYTE alpha = p.rows[i] == 1 ? 0 : 255;
    const BYTE want[4] = {c.red, c.green, c.blue, alpha};
    ASSERT_EQ(std::memcmp(at32.pixels.get() + i * 4, want, 4), 0) << i;
  }
  ReadResult at24 = Read(bytes, 24);
  ASSERT_NE(at24.pixels, nullptr);
  for (int i = 0; i < 12; ++i) {
    const png_color& c = p.plte[p.rows[i]];
    // At 24 bits the transparent index 1 is composited over black, since the file has no bKGD.
    const BYTE want[3] = {p.rows[i] == 1 ? BYTE{0} : c.red, p.rows[i] == 1 ? BYTE{0} : c.green,
                          p.rows[i] == 1 ? BYTE{0} : c.blue};
    ASSERT_EQ(std::memcmp(at24.pixels.get() + i * 3, want, 3), 0) << i;
  }

  PngPicture grey;
  grey.width = 8;
  grey.height = 1;
  grey.colourType = PNG_COLOR_TYPE_GRAY;
  grey.bitDepth = 2;
  grey.rows = {0x1B, 0xE4};  // 0 1 2 3 3 2 1 0
  ReadResult g = Read(Encode(grey), 32);
  ASSERT_NE(g.pixels, nullptr);
  // 2-bit levels scale by 255/3 = 85 to 8 bits.
  const BYTE levels[8] = {0, 85, 170, 255, 255, 170, 85, 0};
  for (int i = 0; i < 8; ++i) {
    const BYTE want[4] = {levels[i], levels[i], levels[i], 255};
    ASSERT_EQ(std::memcmp(g.pixels.get() + i * 4, want, 4), 0) << i;
  }
}

// Grey below 8 bits is expanded to 8 bits before it is composed, so the background named in
// the file's own depth must be expanded with it: bKGD 1 of a 1-bit file is white.
TEST(PngRead, LowDepthGreyWithATransparentLevelShowsItsBackgroundAtFullScale) {
  struct Case {
    int depth;
    std::vector<BYTE> row;       // 8 pixels
    std::vector<int> levels;     // their grey levels in the file's depth
    std::uint16_t background;
  };
  const Case cases[] = {
      {1, {0x0F}, {0, 0, 0, 0, 1, 1, 1, 1}, 1},
      {2, {0x1B, 0xE4}, {0, 1, 2, 3, 3, 2, 1, 0}, 3},
      {2, {0x1B, 0xE4}, {0, 1, 2, 3, 3, 2, 1, 0}, 1},
      {4, {0x05, 0xAF, 0xFA, 0x50}, {0, 5, 10, 15, 15, 10, 5, 0}, 15},
      {4, {0x05, 0xAF, 0xFA, 0x50}, {0, 5, 10, 15, 15, 10, 5, 0}, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.depth << "-bit grey, bKGD " << c.background);
    PngPicture p;
    p.width = 8;
    p.height = 1;
    p.colourType = PNG_COLOR_TYPE_GRAY;
    p.bitDepth = c.depth;
    p.rows = c.row;
    png_color_16 transparent{};  // level 0 is transparent
    p.trnsColour = transparent;
    png_color_16 bg{};
    bg.gray = c.background;
    p.background = bg;
    ReadResult r = Read(Encode(p), 24);
    ASSERT_EQ(r.status, ZorvexStatusOk);
    ASSERT_NE(r.pixels, nullptr);
    // Full-scale step for the depth: 255 for 1 bit, 85 for 2 bits, 17 for 4 bits.
    const int scale = 255 / ((1 << c.depth) - 1);
    for (int i = 0; i < 8; ++i) {
      // Transparent pixels (level 0) must show the background scaled like any other level, for
      // example bKGD 1 of a 2-bit file gives 85, not 1.
      const int level = (c.levels[i] == 0 ? c.background : c.levels[i]) * scale;
      const BYTE want[3] = {static_cast<BYTE>(level), static_cast<BYTE>(level), static_cast<BYTE>(level)};
      EXPECT_EQ(std::memcmp(r.pixels.get() + i * 3, want, 3), 0)
          << "pixel " << i << " is " << int{r.pixels.get()[i * 3]} << ", expected " << level;
    }
  }
}

TEST(PngRead, SixteenBitSamplesKeepTheirHighByte) {
  PngPicture p;
  p.width = 3;
  p.height = 2;
  p.bitDepth = 16;
  p.rows = Noise(p.RowBytes() * 2, 5);
  ReadResult r = Read(Encode(p), 24);
  ASSERT_NE(r.pixels, nullptr);
  // PNG stores 16-bit samples high byte first, so each expected byte is the even one of its pair.
  for (int i = 0; i < 3 * 2 * 3; ++i) ASSERT_EQ(r.pixels.get()[i], p.rows[i * 2]) << i;

  // 16-bit grey at 8 bits: 8-bit levels with a full grey ramp beside them.
  PngPicture grey;
  grey.width = 4;
  grey.height = 1;
  grey.bitDepth = 16;
  grey.colourType = PNG_COLOR_TYPE_GRAY;
  grey.rows = {0x00, 0x10, 0x7F, 0xFF, 0xC0, 0x00, 0xFF, 0xFF};
  ReadResult g = Read(Encode(grey), 8);
  ASSERT_NE(g.pixels, nullptr);
  // Each output byte is the high byte of its 16-bit level, used as an index into the ramp checked
  // below.
  EXPECT_EQ(Copy(g, 4), (std::vector<BYTE>{0x00, 0x7F, 0xC0, 0xFF}));
  for (int i = 0; i < 256; ++i) {
    ASSERT_EQ(g.palette[i].rgbRed, i);
    ASSERT_EQ(g.palette[i].rgbBlue, i);
  }
}

// ---- 8 bits ----

TEST(PngRead, FourBitPaletteWithFiveEntriesAt8Bits) {
  PngPicture p;
  p.width = 5;
  p.height = 2;
  p.bitDepth = 4;
  p.colourType = PNG_COLOR_TYPE_PALETTE;
  p.plte = {{1, 2, 3}, {40, 50, 60}, {70, 80, 90}, {100, 110, 120}, {250, 240, 230}};
  p.trnsAlphas = {17, 255, 0};
  // Each 5-pixel row takes 3 bytes at 4 bits, so the last nibble of each row is padding.
  p.rows = {0x01, 0x23, 0x40, 0x43, 0x21, 0x00};  // 0 1 2 3 4 / 4 3 2 1 0
  ReadResult r = Read(Encode(p), 8);
  ASSERT_NE(r.pixels, nullptr);
  EXPECT_EQ(r.status, ZorvexStatusOk);
  EXPECT_EQ(Copy(r, 10), (std::vector<BYTE>{0, 1, 2, 3, 4, 4, 3, 2, 1, 0}));
  for (int i = 0; i < 256; ++i) {
    // Entries past the five in the file are expected to repeat entry 0.
    const png_color& c = p.plte[i < 5 ? i : 0];
    ASSERT_EQ(r.palette[i].rgbRed, c.red) << i;
    ASSERT_EQ(r.palette[i].rgbGreen, c.green) << i;
    ASSERT_EQ(r.palette[i].rgbBlue, c.blue) << i;
    // The three tRNS alphas apply to entries 0 to 2; every later entry, including repeats of entry
    // 0, is opaque.
    const BYTE alpha = i < 3 ? p.trnsAlphas[i] : 255;
    ASSERT_EQ(r.palette[i].rgbReserved, alpha) << i;
  }
}

TEST(PngRead, LowDepthGreyGivesIndicesIntoItsRamp) {
  struct Case {
    int depth;
    std::vector<BYTE> packed;
    std::vector<BYTE> indices;
    std::vector<BYTE> ramp;
  };
  const Case cases[] = {
      {1, {0xA0}, {1, 0, 1, 0}, {0, 255}},
      {2, {0x1B}, {0, 1, 2, 3}, {0, 85, 170, 255}},
      {4, {0x0F, 0x8C}, {0, 15, 8, 12}, {0, 17, 34, 51, 68, 85, 102, 119, 136, 153, 170, 187, 204, 221, 238, 255}},
  };
  for (const Case& c : cases) {
    PngPicture p;
    p.width = 4;
    p.height = 1;
    p.bitDepth = c.depth;
    p.colourType = PNG_COLOR_TYPE_GRAY;
    p.rows = c.packed;
    ReadResult r = Read(Encode(p), 8);
    ASSERT_NE(r.pixels, nullptr) << c.depth;
    EXPECT_EQ(Copy(r, 4), c.indices) << c.depth;
    for (std::size_t i = 0; i < 256; ++i) {
      // The repeated entry 0 is black for every ramp, so padding entries read as 0.
      const BYTE level = i < c.ramp.size() ? c.ramp[i] : 0;  // past the ramp: entry 0
      ASSERT_EQ(r.palette[i].rgbRed, level) << c.depth << " entry " << i;
      ASSERT_EQ(r.palette[i].rgbGreen, level);
      ASSERT_EQ(r.palette[i].rgbBlue, level);
      ASSERT_EQ(r.palette[i].rgbReserved, 255);
    }
  }
}

// RGB, RGBA and grey-with-alpha have no index form, so an 8-bit request must fail and must not
// leave a block behind.
TEST(PngRead, ColourTypesWithoutAnIndexFormAreRefusedAt8Bits) {
  for (int type : {PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA, PNG_COLOR_TYPE_GRAY_ALPHA}) {
    PngPicture p;
    p.colourType = type;
    p.rows = Noise(p.RowBytes() * p.height);
    const std::size_t live = GlobalLiveBlockCount();
    ReadResult r = Read(Encode(p), 8);
    EXPECT_EQ(r.pixels, nullptr) << type;
    EXPECT_EQ(r.status, ZorvexStatusUnsupportedDepth) << type;
    EXPECT_EQ(GlobalLiveBlockCount(), live);
  }
}

// Both encodings of the same rows must read identically; 13 x 11 is not a multiple of 8, so
// Adam7's partial passes are covered.
TEST(PngRead, InterlacedFileEqualsItsPlainTwin) {
  struct Case {
    int type, depth, bits;
  };
  for (const Case& c : {Case{PNG_COLOR_TYPE_RGB, 8, 24}, Case{PNG_COLOR_TYPE_RGB_ALPHA, 8, 32},
                        Case{PNG_COLOR_TYPE_GRAY, 4, 8}, Case{PNG_COLOR_TYPE_PALETTE, 2, 24}}) {
    PngPicture p;
    p.width = 13;
    p.height = 11;
    p.colourType = c.type;
    p.bitDepth = c.depth;
    // Four entries cover every value a 2-bit noise sample can take, so no index is out of range.
    if (c.type == PNG_COLOR_TYPE_PALETTE) p.plte = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {200, 0, 100}};
    p.rows = Noise(p.RowBytes() * p.height, 19);
    const auto plain = Encode(p);
    p.interlaced = true;
    const auto interlaced = Encode(p);
    ReadResult a = Read(plain, c.bits);
    ReadResult b = Read(interlaced, c.bits);
    ASSERT_NE(a.pixels, nullptr);
    ASSERT_NE(b.pixels, nullptr);
    EXPECT_EQ(b.status, ZorvexStatusOk);
    // Output size follows the requested depth, not the file's depth.
    const std::size_t bytes = 13u * 11 * (c.bits / 8);
    EXPECT_EQ(Copy(a, bytes), Copy(b, bytes)) << "type " << c.type;
  }
}

// Declared here because the reduced-read test below uses it before its definition further down.
std::int32_t StopAtOnce(std::int32_t, std::int32_t, std::uint32_t);

// ---- reduced while read ----

ReadResult ReadReduced(const std::vector<BYTE>& bytes, int newWidth, int newHeight) {
  auto source = MemorySource(bytes);
  EXPECT_NE(source, nullptr);
  ReadResult r;
  // Unlike `Read`, no depth or palette is passed; the result is compared with 24-bit reductions,
  // with three bytes per pixel.
  r.pixels.reset(ZorvexReadPngReduced(source.get(), &r.width, &r.height, newWidth, newHeight));
  r.status = ZorvexGetLastStatus();
  return r;
}

// The rows reduced as they arrive give exactly the reduction of the whole 24-bit read, over
// every colour type, depth, alpha, background, gamma and interlacing the read handles.
TEST(PngReadReduced, GivesTheReductionOfTheWholeRead) {
  struct Case {
    const char* name;
    int type, depth;
    bool interlaced, background;
    double gamma;
    int width, height, newWidth, newHeight;
  };
  // Target sizes include keeping the full width (33 to 33), keeping the full height (13 to 13),
  // and reducing to a single row or a single pixel.
  const Case cases[] = {
      {"rgb", PNG_COLOR_TYPE_RGB, 8, false, false, 0, 37, 23, 9, 5},
      {"rgba over black", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false, 0, 40, 30, 7, 6},
      {"rgba over its background", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, true, 0, 33, 41, 33, 8},
      {"rgba with gamma", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false, 1 / 2.2, 25, 25, 24, 1},
      {"16-bit rgba", PNG_COLOR_TYPE_RGB_ALPHA, 16, false, true, 0, 21, 13, 5, 13},
      {"grey alpha", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, true, 0, 19, 22, 6, 7},
      {"low grey", PNG_COLOR_TYPE_GRAY, 2, false, false, 0, 30, 9, 11, 3},
      {"palette", PNG_COLOR_TYPE_PALETTE, 4, false, true, 0, 27, 27, 1, 1},
      {"interlaced rgba", PNG_COLOR_TYPE_RGB_ALPHA, 8, true, false, 0, 29, 31, 8, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PngPicture p;
    p.width = c.width;
    p.height = c.height;
    p.colourType = c.type;
    p.bitDepth = c.depth;
    p.interlaced = c.interlaced;
    p.gamma = c.gamma;
    if (c.type == PNG_COLOR_TYPE_PALETTE) {
      p.plte = {{1, 2, 3}, {250, 5, 6}, {7, 128, 9}, {200, 0, 100}, {9, 9, 255}};
      p.trnsAlphas = {255, 0, 128};
    }
    p.rows = Noise(p.RowBytes() * p.height, 23);
    if (c.type == PNG_COLOR_TYPE_PALETTE) {
      // Reduces each nibble modulo 5 so both 4-bit indices in a byte fall inside the five-entry
      // palette.
      for (BYTE& b : p.rows) b = static_cast<BYTE>(((b >> 4) % 5) << 4 | ((b & 15) % 5));
    }
    if (c.background) {
      png_color_16 colour{};
      // Palette files take their background by index and grey files by `gray`, so one value serves
      // every colour type: entry 3 or level 40.
      colour.index = 3;
      colour.red = colour.gray = 40;
      colour.green = 200;
      colour.blue = 90;
      p.background = colour;
    }
    const auto bytes = Encode(p);
    ReadResult whole = Read(bytes, 24);
    ASSERT_NE(whole.pixels, nullptr);
    // The reference is `ZorvexReducePixels` applied to the whole 24-bit read, so the streaming
    // path must match it byte for byte.
    OwnedBlock expected(ZorvexReducePixels(whole.pixels.get(), c.width, c.height, c.newWidth,
                                           c.newHeight));
    ASSERT_NE(expected, nullptr);
    // Taken after `whole` and `expected` exist, so a count of `live + 1` afterwards means only the
    // returned block remains from the reduced read.
    const std::size_t live = GlobalLiveBlockCount();
    ReadResult reduced = ReadReduced(bytes, c.newWidth, c.newHeight);
    ASSERT_NE(reduced.pixels, nullptr);
    EXPECT_EQ(reduced.status, ZorvexStatusOk);
    EXPECT_EQ(reduced.width, c.newWidth);
    EXPECT_EQ(reduced.height, c.newHeight);
    EXPECT_EQ(GlobalLiveBlockCount(), live + 1);
    const std::size_t size = static_cast<std::size_t>(c.newWidth) * c.newHeight * 3;
    ASSERT_EQ(GlobalSize(reduced.pixels.get()), size);
    EXPECT_EQ(std::vector<BYTE>(reduced.pixels.get(), reduced.pixels.get() + size),
              std::vector<BYTE>(expected.get(), expected.get() + size));
  }
}

TEST(PngReadReduced, SizesItCannotReduceToAndBrokenFilesLeaveNoBlock) {
  PngPicture p = Rgba(40, 40);
  const auto whole = Encode(p);
  const std::size_t live = GlobalLiveBlockCount();
  // The source is 40 x 40, so a target larger in either direction, zero or negative is an argument
  // error before any data is read.
  for (const auto& size : {std::array<int, 2>{41, 10}, std::array<int, 2>{10, 41},
                           std::array<int, 2>{0, 10}, std::array<int, 2>{10, -1}}) {
    ReadResult r = ReadReduced(whole, size[0], size[1]);
    EXPECT_EQ(r.pixels, nullptr);
    EXPECT_EQ(r.status, ZorvexStatusBadArgument) << size[0] << "x" << size[1];
  }
  // Every cut length is tried up to 120 bytes, then every 13th, which keeps the run short on the
  // larger tail.
  for (std::size_t length = 1; length < whole.size(); length += (length < 120 ? 1 : 13)) {
    ReadResult r = ReadReduced(std::vector<BYTE>(whole.begin(), whole.begin() + length), 8, 8);
    ASSERT_EQ(r.pixels, nullptr) << length;
    ASSERT_EQ(r.status, ZorvexStatusPngError) << length;
  }
  // A hook that returns 0 stops the read at its first progress report; it is removed right after
  // so later tests run unhooked.
  ZorvexTestSetProgressHook(StopAtOnce, 0);
  ReadResult stopped = ReadReduced(whole, 8, 8);
  ZorvexTestSetProgressHook(nullptr, 0);
  EXPECT_EQ(stopped.pixels, nullptr);
  EXPECT_EQ(stopped.status, ZorvexStatusStopped);
  EXPECT_EQ(GlobalLiveBlockCount(), live);
}

// ---- gamma ----

TEST(PngGamma, FileGammaIsCorrectedForTheScreenAndOtherFilesAreLeftAlone) {
  PngPicture p;
  p.width = 64;
  p.height = 4;
  p.rows.resize(p.RowBytes() * 4);
  // Values 0 to 255 repeat through the 768 bytes, so every level is tried three times.
  for (std::size_t i = 0; i < p.rows.size(); ++i) p.rows[i] = static_cast<BYTE>(i % 256);
  ReadResult plain = Read(Encode(p), 24);
  ASSERT_NE(plain.pixels, nullptr);
  // Without a gAMA chunk the read leaves every byte unchanged.
  EXPECT_EQ(Copy(plain, p.rows.size()), p.rows);

  p.gamma = 1 / 2.2;
  ReadResult corrected = Read(Encode(p), 24);
  ASSERT_NE(corrected.pixels, nullptr);
  // With file gamma 1/2.2 and screen gamma 2.9 the exponent is 2.2/2.9, about 0.76; an exponent
  // below 1 brightens every level strictly between 0 and 255.
  const double exponent = 1.0 / (2.9 * (1 / 2.2));  // screen gamma 2.9
  int brighter = 0;
  for (std::size_t i = 0; i < p.rows.size(); ++i) {
    const double want = 255.0 * std::pow(p.rows[i] / 255.0, exponent);
    ASSERT_NEAR(corrected.pixels.get()[i], want, 1.0) << i;
    if (corrected.pixels.get()[i] > p.rows[i]) ++brighter;
  }
  // Most levels must rise, which rules out a correction applied the wrong way round.
  EXPECT_GT(brighter, static_cast<int>(p.rows.size()) / 2);
}

// ---- information and text ----

TEST(PngInfo, ReportsTheHeaderDensityAndPalette) {
  PngPicture p;
  p.width = 30;
  p.height = 20;
  p.bitDepth = 4;
  p.colourType = PNG_COLOR_TYPE_PALETTE;
  p.interlaced = true;
  p.plte = {{9, 8, 7}, {6, 5, 4}, {3, 2, 1}};
  p.trnsAlphas = {128};
  p.phys = {{2835, 1417, PNG_RESOLUTION_METER}};
  // 0x12 gives index 1 then index 2 in each byte, both inside the three-entry palette.
  p.rows = std::vector<BYTE>(p.RowBytes() * 20, 0x12);
  const auto bytes = Encode(p);
  auto source = MemorySource(bytes);
  std::int32_t w = 0, h = 0, depth = 0, type = -1, interlace = -1, count = -1;
  ZorvexResolution res{};
  RGBQUAD palette[256];
  std::memset(palette, 0xEE, sizeof palette);
  ASSERT_EQ(ZorvexGetPngInfoEx(source.get(), &w, &h, &depth, &type, &interlace, &res, &count,
                               palette),
            1);
  EXPECT_EQ(ZorvexGetLastStatus(), ZorvexStatusOk);
  EXPECT_EQ(w, 30);
  EXPECT_EQ(h, 20);
  EXPECT_EQ(depth, 4);
  // 3 is the PNG colour type for palette images, and interlace 1 is Adam7.
  EXPECT_EQ(type, 3);
  EXPECT_EQ(interlace, 1);
  EXPECT_EQ(res.xDensity, 2835);
  EXPECT_EQ(res.yDensity, 1417);
  EXPECT_EQ(res.unit, 1);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(palette[1].rgbRed, 6);
  EXPECT_EQ(palette[1].rgbBlue, 4);
  // Entry 0 takes its alpha from the single tRNS value, and entry 1, which has none, reads as 255.
  EXPECT_EQ(palette[0].rgbReserved, 128);
  EXPECT_EQ(palette[1].rgbReserved, 255);
  // An entry past the palette's three colours repeats entry 0.
  EXPECT_EQ(palette[200].rgbRed, 9);
}

TEST(PngInfo, PaletteCountFollowsTheColourType) {
  struct Case {
    int type, depth;
    bool plte;
    std::int32_t count;  // -1: not written
  };
  // Grey reports 2 to the power of its depth as the count; RGB reports a count only when the file
  // carries a suggested palette.
  for (const Case& c : {Case{PNG_COLOR_TYPE_GRAY, 2, false, 4}, Case{PNG_COLOR_TYPE_GRAY, 16, false, 65536},
                        Case{PNG_COLOR_TYPE_RGB, 8, false, -1}, Case{PNG_COLOR_TYPE_RGB, 8, true, 2}}) {
    PngPicture p;
    p.colourType = c.type;
    p.bitDepth = c.depth;
    if (c.plte) p.plte = {{1, 1, 1}, {2, 2, 2}};  // a suggested palette
    p.rows = Noise(p.RowBytes() * p.height);
    const auto bytes = Encode(p);
  auto source = MemorySource(bytes);
    std::int32_t w, h, depth, type, interlace, count = -1;
    RGBQUAD palette[256] = {};
    // Starts non-zero so that the zeroing of a missing pHYs chunk can be seen.
    ZorvexResolution res{5, 5, 5};
    ASSERT_EQ(ZorvexGetPngInfoEx(source.get(), &w, &h, &depth, &type, &interlace, &res, &count,
                                 palette),
              1);
    EXPECT_EQ(count, c.count) << c.type << "/" << c.depth;
    EXPECT_EQ(res.xDensity, 0) << "no pHYs";
    EXPECT_EQ(res.unit, 0);
    if (c.type == PNG_COLOR_TYPE_RGB) {
      EXPECT_EQ(palette[1].rgbRed, 0) << "entries only for palette images";
    }
  }
}

TEST(PngText, ChunksBeforeAndAfterTheImageDataAreListedInFileOrder) {
  PngPicture p;
  p.rows = Noise(p.RowBytes() * p.height);
  p.textsBefore = {{"Title", "before the pixels", false}};
  p.textsAfter = {{"Comment", "after the pixels, squeezed", true}};
  const auto bytes = Encode(p);

  // The information call stops at the image data and sees only the first.
  auto source = MemorySource(bytes);
  std::int32_t w, h, depth, type, interlace;
  // `ZorvexGetPngInfo` stops at the image data, so only the text chunk placed before it is
  // counted.
  ASSERT_EQ(ZorvexGetPngInfo(source.get(), &w, &h, &depth, &type, &interlace, nullptr), 1);
  EXPECT_EQ(ZorvexGetPngTextCount(), 1);

  ReadResult r = Read(bytes, 24);
  ASSERT_NE(r.pixels, nullptr);
  // A full read continues to the end of the file and so also lists the text stored after the image
  // data.
  ASSERT_EQ(ZorvexGetPngTextCount(), 2);
  const Text expected[2] = {p.textsBefore[0], p.textsAfter[0]};
  for (int i = 0; i < 2; ++i) {
    char* keyword = nullptr;
    char* text = nullptr;
    std::int32_t compressed = -1;
    ZorvexGetLastStatus();
    ASSERT_EQ(ZorvexGetPngText(i, &keyword, &text, &compressed), 1);
    EXPECT_EQ(std::string(keyword), expected[i].keyword);
    EXPECT_EQ(std::string(text), expected[i].text);
    EXPECT_EQ(compressed, expected[i].compressed ? 1 : 0);
    // The strings are handed over as global blocks the caller frees; `GlobalFree` returns null
    // when the free succeeds.
    EXPECT_EQ(GlobalFree(keyword), nullptr) << "a global block";
    EXPECT_EQ(GlobalFree(text), nullptr);
  }
  char* keyword = nullptr;
  char* text = nullptr;
  std::int32_t compressed = 0;
  // Index 2 is one past the last entry: the call fails with a bad-argument status and leaves the
  // outputs as they were.
  EXPECT_EQ(ZorvexGetPngText(2, &keyword, &text, &compressed), 0);
  EXPECT_EQ(ZorvexGetLastStatus(), ZorvexStatusBadArgument);
  EXPECT_EQ(keyword, nullptr);

  // The next PNG call starts the list again.
  PngPicture plain;
  plain.rows = Noise(plain.RowBytes() * plain.height);
  // A file without text resets the list, so the count drops to zero.
  ASSERT_NE(Read(Encode(plain), 24).pixels, nullptr);
  EXPECT_EQ(ZorvexGetPngTextCount(), 0);
}

TEST(PngInfo, LastBackgroundIsTheFilesOwnOrZero) {
  PngPicture p;
  p.rows = Noise(p.RowBytes() * p.height);
  png_color_16 bg{};
  bg.red = 250;
  bg.green = 2;
  bg.blue = 3;
  p.background = bg;
  ASSERT_NE(Read(Encode(p), 32).pixels, nullptr);
  // The context is shared by the calls made on this thread, so the field is read directly after
  // each read.
  ZorvexContext* context = zorvex::FetchContext();
  EXPECT_EQ(context->pngLastBackground.red, 250);
  EXPECT_EQ(context->pngLastBackground.blue, 3);
  p.background.reset();
  ASSERT_NE(Read(Encode(p), 24).pixels, nullptr);
  // A file without bKGD sets the recorded background back to zero instead of keeping the previous
  // file's.
  EXPECT_EQ(context->pngLastBackground.red, 0);
  EXPECT_EQ(context->pngLastBackground.blue, 0);
}

// ---- arguments, progress and hostile data ----

TEST(PngEntry, ArgumentsAndSourcesAreChecked) {
  PngPicture p;
  p.rows = Noise(p.RowBytes() * p.height);
  const auto bytes = Encode(p);
  auto source = MemorySource(bytes);
  std::int32_t w, h, depth, type, interlace;
  // The nesting count must be the same after every rejected call below, so no early return may
  // leave it raised.
  const std::int32_t nesting = ZorvexTestNesting();
  RGBQUAD palette[256];
  // Only 8, 24 and 32 are valid output depths.
  for (int bits : {0, 1, 16, 48}) {
    EXPECT_EQ(ZorvexReadPng(source.get(), &w, &h, bits, palette), nullptr) << bits;
    EXPECT_EQ(ZorvexGetLastStatus(), ZorvexStatusBadArgument);
  }
  // An 8-bit read needs somewhere to put its palette, so a null palette is refused.
  EXPECT_EQ(ZorvexReadPng(source.get(), &w, &h, 8, nullptr), nullptr);
  EXPECT_EQ(ZorvexGetLastStatus(), ZorvexStatusBadArgument);
  EXPECT_EQ(ZorvexReadPng(source.get(), nullptr, &h, 24, nullptr), nullptr);
  EXPECT_EQ(ZorvexGetLastStatus(), ZorvexStatusBadArgument);
  EXPECT_EQ(ZorvexGetPngInfo(source.get(), &w, &h, nullptr, &type, &interlace, nullptr), 0);
  EXPECT_EQ(ZorvexGetLastStatus(), ZorvexStatusBadArgument);
  // A zeroed global block that was never made as a source must be refused as one.
  OwnedBlock notSource(static_cast<BYTE*>(GlobalAlloc(GPTR, 4096)));
  EXPECT_EQ(ZorvexReadPng(notSource.get(), &w, &h, 24, nullptr), nullptr);
  EXPECT_EQ(ZorvexGetLastStatus(), ZorvexStatusBadSource);
  EXPECT_EQ(ZorvexGetPngInfo(notSource.get(), &w, &h, &depth, &type, &interlace, nullptr), 0);
  EXPECT_EQ(ZorvexGetLastStatus(), ZorvexStatusBadSource);
  EXPECT_EQ(ZorvexTestNesting(), nesting);
  // The rejected calls must not have consumed the source: a full read from it still succeeds.
  OwnedBlock pixels(ZorvexReadPng(source.get(), &w, &h, 24, nullptr));
  EXPECT_NE(pixels, nullptr) << "nothing was read before";
}

// Returning 0 asks the read to stop; it never returns non-zero, so any read it hooks stops at the
// first report.
std::int32_t StopAtOnce(std::int32_t, std::int32_t, std::uint32_t) { return 0; }

TEST(PngEntry, StopFromTheProgressHookFreesTheBuffer) {
  PngPicture p;
  // Thirty rows give the read a chance to report progress before it ends.
  p.height = 30;
  p.rows = Noise(p.RowBytes() * p.height);
  const auto bytes = Encode(p);
  const std::size_t live = GlobalLiveBlockCount();
  ZorvexTestSetProgressHook(StopAtOnce, 0);
  ReadResult r = Read(bytes, 24);
  ZorvexTestSetProgressHook(nullptr, 0);
  EXPECT_EQ(r.pixels, nullptr);
  EXPECT_EQ(r.status, ZorvexStatusStopped);
  // A stopped read must free its pixel block as well as returning null.
  EXPECT_EQ(GlobalLiveBlockCount(), live);
}

TEST(PngHostile, TruncatedFileFailsWithoutABuffer) {
  PngPicture p = Rgba(40, 40);
  const auto whole = Encode(p);
  const std::size_t live = GlobalLiveBlockCount();
  // Every prefix is tried up to 120 bytes, then every 13th; each must fail as a PNG error without
  // leaking.
  for (std::size_t length = 1; length < whole.size(); length += (length < 120 ? 1 : 13)) {
    std::vector<BYTE> cut(whole.begin(), whole.begin() + length);
    for (int bits : {24, 32}) {
      ReadResult r = Read(cut, bits);
      ASSERT_EQ(r.pixels, nullptr) << length;
      ASSERT_EQ(r.status, ZorvexStatusPngError) << length;
    }
  }
  EXPECT_EQ(GlobalLiveBlockCount(), live);
}

// Rewrites the IHDR size fields and its CRC, so that libpng sees a consistent header.
std::vector<BYTE> WithSize(std::vector<BYTE> bytes, std::uint32_t width, std::uint32_t height) {
  // PNG stores numbers big-endian, so the most significant byte is written first.
  auto put = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<BYTE>(v >> (24 - 8 * i));
  };
  // Width is at byte 16, after the 8-byte signature and the chunk's 4-byte length and 4-byte type;
  // height follows at 20.
  put(16, width);
  put(20, height);
  // The CRC covers the 4-byte type and 13 data bytes starting at byte 12, and sits right after
  // them at byte 29.
  put(29, static_cast<std::uint32_t>(crc32(0, bytes.data() + 12, 17)));
  return bytes;
}

TEST(PngHostile, HugeDimensionsGiveAStatus) {
  PngPicture p;
  p.rows = Noise(p.RowBytes() * p.height);
  const auto bytes = Encode(p);
  struct Case {
    std::uint32_t width, height;
    ZorvexStatus status;
  };
  // Dimensions libpng accepts but memory cannot hold must give a memory status rather than a PNG
  // error.
  for (const Case& c : {Case{1000000, 1000000, ZorvexStatusNoMemory},   // within libpng's limits
                        Case{0x7FFFFFFF, 1, ZorvexStatusPngError},       // beyond them
                        Case{0, 4, ZorvexStatusPngError}}) {
    const std::size_t live = GlobalLiveBlockCount();
    ReadResult r = Read(WithSize(bytes, c.width, c.height), 24);
    EXPECT_EQ(r.pixels, nullptr) << c.width;
    EXPECT_EQ(r.status, c.status) << c.width;
    EXPECT_EQ(GlobalLiveBlockCount(), live);
  }
}

// Peak resident memory of a child process that runs `work`, in megabytes.
long ChildPeakMegabytes(const std::function<void()>& work) {
  // The child has its own peak, so the measured figure is not raised by what the parent already
  // used.
  const pid_t child = fork();
  if (child == 0) {
    work();
    // `_exit` ends the child without running exit handlers or gtest teardown inherited from the
    // parent.
    _exit(0);
  }
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  // `ru_maxrss` is counted in kilobytes on Linux, so dividing by 1024 gives megabytes.
  return usage.ru_maxrss / 1024;
}

// A text chunk that states 2 GB in a file of a hundred bytes: libpng would clear a buffer of
// that size before finding the data missing.
TEST(PngHostile, ChunkLengthsBeyondTheFileAreNotAllocated) {
  PngPicture p;
  p.rows = Noise(p.RowBytes() * p.height);
  std::vector<BYTE> bytes = Encode(p);
  // 33 bytes is the 8-byte signature plus the 25-byte IHDR chunk, so the added chunk follows the
  // header directly.
  bytes.resize(33);  // signature and IHDR
  const BYTE chunk[] = {0x78, 0x00, 0x00, 0x00, 'i', 'T', 'X', 't', 'T', 'i', 't', 'l', 'e', 0, 1, 0};
  bytes.insert(bytes.end(), std::begin(chunk), std::end(chunk));
  // An empty child gives the baseline, so only memory the read itself adds is compared.
  const long idle = ChildPeakMegabytes([] {});
  const long reading = ChildPeakMegabytes([&bytes] {
    ReadResult r = Read(bytes, 24);
    _exit(r.status == ZorvexStatusPngError && r.pixels == nullptr ? 0 : 1);
  });
  // A peak more than 256 MB above the baseline would show that the stated chunk length was
  // allocated.
  EXPECT_LT(reading - idle, 256) << "peak memory of the read: " << reading << " MB against " << idle;
  // Repeated in this process, because the child's result is seen only through its memory, not its
  // exit status.
  ReadResult r = Read(bytes, 24);
  EXPECT_EQ(r.status, ZorvexStatusPngError);
}

TEST(PngHostile, CorruptBytesEndWithAStatusOrAPicture) {
  PngPicture p = Rgba(12, 12);
  // A compressed text chunk and interlacing put zlib text handling and Adam7 passes among the
  // bytes that get damaged.
  p.textsBefore = {{"k", "v", true}};
  p.interlaced = true;
  const auto whole = Encode(p);
  // Starts at byte 8 so the signature stays intact and each damaged file still reaches the chunk
  // parser.
  for (std::size_t at = 8; at < whole.size(); ++at) {
    // The masks flip the lowest bit, the highest bit, or the whole byte.
    for (BYTE flip : {BYTE{0x01}, BYTE{0x80}, BYTE{0xFF}}) {
      auto corrupt = whole;
      corrupt[at] ^= flip;
      for (int bits : {8, 24, 32}) {
        ReadResult r = Read(corrupt, bits);
        if (r.pixels == nullptr) {
          ASSERT_NE(r.status, ZorvexStatusOk) << at;
        } else {
          ASSERT_EQ(r.status, ZorvexStatusOk) << at;
          // A picture accepted despite the damage must still have a block of exactly width *
          // height * bits / 8 bytes.
          ASSERT_EQ(GlobalSize(r.pixels.get()), static_cast<std::size_t>(r.width) * r.height * bits / 8);
        }
      }
    }
  }
}

}  // namespace
