/*
 * Checks ZorvexReadTiff and ZorvexGetTiffInfo against TIFF files that libtiff writes from TiffPage
 * descriptions, and against directories built byte by byte. WriteTiff writes each page to a
 * temporary file as one directory and reads the bytes back. Read wraps those bytes in a memory
 * source, fills the palette with 0xEE so untouched entries show, and records the last status right
 * after the call. The groups cover the 24- and 32-bit path, the 8-bit index path, strips against
 * tiles, directory choice, file information, argument checks, progress stops, the seek and size
 * procedures given to libtiff, and cut or damaged input. The damaged-input checks also compare
 * block counts before and after each read.
 */
#include "TestSupport.h"
#include "imaging/Source.h"
#include "imaging/ZorvexTesting.h"
#include "imaging/readers/TiffGlue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <tiffio.h>

namespace {

using testsupport::MemorySource;
using testsupport::OwnedBlock;
using testsupport::OwnedSource;

// ---- fixtures written by libtiff ----

struct TiffPage {
  std::uint32_t width = 4;
  std::uint32_t height = 4;
  std::uint16_t bitsPerSample = 8;
  std::uint16_t samples = 1;
  std::uint16_t photometric = PHOTOMETRIC_MINISBLACK;
  std::uint16_t compression = COMPRESSION_NONE;
  // For strips, WriteTiff writes the page height here when this is 0.
  std::uint32_t rowsPerStrip = 0;  // 0: all rows in one strip
  std::uint32_t tileWidth = 0;     // non-zero: written in tiles of this size, not strips
  std::uint32_t tileLength = 0;
  // When set, an extra-samples tag with this one kind is written, so the last sample counts as
  // alpha.
  std::optional<std::uint16_t> extraSample;
  std::vector<BYTE> rows;  // packed scanlines, RowBytes() each
  // These are the colour map, written only when red is non-empty. libtiff reads 1 << bitsPerSample
  // entries from each array, so each must be at least that long.
  std::vector<std::uint16_t> red, green, blue;
  std::optional<float> xResolution, yResolution;
  std::optional<std::uint16_t> resolutionUnit;

  // Bits are rounded up to whole bytes. A 1-bit row 10 pixels wide takes (10 + 7) / 8 = 2 bytes,
  // and a 23-pixel RGB row at 8 bits takes 69.
  std::size_t RowBytes() const {
    return (static_cast<std::size_t>(width) * samples * bitsPerSample + 7) / 8;
  }
};

// Every tag is set before any pixel data, because libtiff fixes the strip or tile layout at the
// first write. Each page then becomes its own directory through TIFFWriteDirectory. The counter
// makes each call's file name different within the process. If TIFFOpen fails, the test is marked
// failed and an empty vector is returned.
std::vector<BYTE> WriteTiff(const std::vector<TiffPage>& pages) {
  static int serial = 0;
  const auto path = std::filesystem::temp_directory_path() /
                    ("zorvex-tiff-" + std::to_string(getpid()) + "-" + std::to_string(++serial) + ".tif");
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  EXPECT_NE(tiff, nullptr);
  if (tiff == nullptr) return {};
  for (const TiffPage& p : pages) {
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, p.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, p.height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, p.bitsPerSample);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, p.samples);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, p.compression);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, p.photometric);
    if (p.compression == COMPRESSION_JPEG) {
      TIFFSetField(tiff, TIFFTAG_JPEGQUALITY, 90);
      TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    }
    if (p.tileWidth == 0) {
      TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, p.rowsPerStrip == 0 ? p.height : p.rowsPerStrip);
    } else {
      TIFFSetField(tiff, TIFFTAG_TILEWIDTH, p.tileWidth);
      TIFFSetField(tiff, TIFFTAG_TILELENGTH, p.tileLength);
    }
    if (p.extraSample) {
      std::uint16_t kind = *p.extraSample;
      TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &kind);
    }
    if (!p.red.empty()) {
      TIFFSetField(tiff, TIFFTAG_COLORMAP, p.red.data(), p.green.data(), p.blue.data());
    }
    if (p.xResolution) TIFFSetField(tiff, TIFFTAG_XRESOLUTION, *p.xResolution);
    if (p.yResolution) TIFFSetField(tiff, TIFFTAG_YRESOLUTION, *p.yResolution);
    if (p.resolutionUnit) TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, *p.resolutionUnit);
    if (p.tileWidth != 0) {
      // Tile widths are multiples of 16, so every tile starts on a byte; edge tiles are
      // padded with zeros, as tiffcp pads them.
      const std::size_t pixelBits = std::size_t{p.samples} * p.bitsPerSample;
      // Each tile row is TIFFTileRowSize bytes apart in the buffer, and that can be wider than the
      // part of the picture the tile covers.
      const auto rowSize = static_cast<std::size_t>(TIFFTileRowSize(tiff));
      std::vector<BYTE> tile(static_cast<std::size_t>(TIFFTileSize(tiff)));
      for (std::uint32_t ty = 0; ty < p.height; ty += p.tileLength) {
        for (std::uint32_t tx = 0; tx < p.width; tx += p.tileWidth) {
          // The buffer is cleared for every tile so edge tiles carry zeros, not bytes left from
          // the previous tile.
          std::fill(tile.begin(), tile.end(), BYTE{0});
          for (std::uint32_t y = ty; y < std::min(ty + p.tileLength, p.height); ++y) {
            // This counts the bytes of this row that fall inside the tile. For an RGB page 20
            // wide, the tile at tx = 16 takes ((20 - 16) * 24 + 7) / 8 = 12 bytes, starting at
            // byte 16 * 24 / 8 = 48 of the source row.
            const std::size_t count = ((std::min(tx + p.tileWidth, p.width) - tx) * pixelBits + 7) / 8;
            std::memcpy(tile.data() + (y - ty) * rowSize,
                        p.rows.data() + y * p.RowBytes() + tx * pixelBits / 8, count);
          }
          // TIFFComputeTile turns the pixel position of the tile's corner into the tile number
          // libtiff expects.
          EXPECT_GT(TIFFWriteEncodedTile(tiff, TIFFComputeTile(tiff, tx, ty, 0, 0), tile.data(),
                                         static_cast<tmsize_t>(tile.size())), 0);
        }
      }
    }
    std::vector<BYTE> row(p.RowBytes());
    // With tileWidth in the loop condition, tiled pages write no scanlines.
    for (std::uint32_t y = 0; p.tileWidth == 0 && y < p.height; ++y) {
      std::memcpy(row.data(), p.rows.data() + y * p.RowBytes(), row.size());
      EXPECT_EQ(TIFFWriteScanline(tiff, row.data(), y, 0), 1);
    }
    TIFFWriteDirectory(tiff);
  }
  TIFFClose(tiff);
  // The file is read back whole and then deleted, so each call leaves no file behind.
  std::ifstream in(path, std::ios::binary);
  std::vector<BYTE> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove(path);
  return bytes;
}

// A fixed linear congruential step gives the same bytes for the same seed. Tests can therefore
// rebuild the expected rows by calling RgbPage again with the same size and seed.
std::vector<BYTE> Noise(std::size_t n, unsigned seed = 23) {
  std::vector<BYTE> v(n);
  unsigned x = seed;
  for (BYTE& b : v) {
    x = x * 1103515245u + 12345u;
    b = static_cast<BYTE>(x >> 16);
  }
  return v;
}

// Rows come from Noise(seed), so two calls with equal arguments give equal pages.
TiffPage RgbPage(std::uint32_t width, std::uint32_t height, unsigned seed = 23) {
  TiffPage p;
  p.width = width;
  p.height = height;
  p.samples = 3;
  p.photometric = PHOTOMETRIC_RGB;
  p.rows = Noise(p.RowBytes() * height, seed);
  return p;
}

struct ReadResult {
  OwnedBlock pixels;
  // These start at -1 so a reader that never writes them is noticed.
  std::int32_t width = -1;
  std::int32_t height = -1;
  ZorvexStatus status = -1;
  RGBQUAD palette[256];
};

// The palette starts as 0xEE everywhere, and the 0xEE checks rely on this. directory picks the
// page to read, counting from 0.
ReadResult Read(const std::vector<BYTE>& bytes, int bits, std::int32_t directory = 0) {
  auto source = MemorySource(bytes);
  EXPECT_NE(source, nullptr);
  ReadResult r;
  std::memset(r.palette, 0xEE, sizeof r.palette);
  r.pixels.reset(ZorvexReadTiff(source.get(), &r.width, &r.height, bits, r.palette, directory));
  r.status = ZorvexGetLastStatus();
  return r;
}

// The caller must already know that pixels is non-null and at least bytes long.
std::vector<BYTE> Copy(const ReadResult& r, std::size_t bytes) {
  return std::vector<BYTE>(r.pixels.get(), r.pixels.get() + bytes);
}

// ---- 24 and 32 bits ----

TEST(TiffRead, CompressedRgbDecodesThroughTheRgbaInterface) {
  // Strips of 5 rows over 17 rows give strips of 5, 5, 5 and 2. A width of 23 makes each row 69
  // bytes, which is not a multiple of 4. An output equal to the file rows shows the block is
  // tightly packed, top row first, in red, green, blue order.
  for (std::uint16_t compression : {COMPRESSION_NONE, COMPRESSION_LZW, COMPRESSION_PACKBITS,
                                    COMPRESSION_ADOBE_DEFLATE}) {
    TiffPage p = RgbPage(23, 17);
    p.compression = compression;
    p.rowsPerStrip = 5;
    ReadResult r = Read(WriteTiff({p}), 24);
    ASSERT_NE(r.pixels, nullptr) << compression;
    EXPECT_EQ(r.status, ZorvexStatusOk);
    EXPECT_EQ(r.width, 23);
    EXPECT_EQ(r.height, 17);
    EXPECT_EQ(GlobalSize(r.pixels.get()), 23u * 17 * 3) << "the block is shrunk to 3 bytes a pixel";
    EXPECT_EQ(Copy(r, p.rows.size()), p.rows) << "compression " << compression;
  }
}

TEST(TiffRead, At32BitsAlphaIsKeptAndOpaqueFilesGet255) {
  TiffPage rgba;
  rgba.width = 7;
  rgba.height = 5;
  rgba.samples = 4;
  rgba.photometric = PHOTOMETRIC_RGB;
  rgba.extraSample = EXTRASAMPLE_ASSOCALPHA;
  rgba.rows = Noise(rgba.RowBytes() * 5);
  // Colour is clamped to alpha so each pixel is valid premultiplied data. The expected output is
  // then the file bytes unchanged.
  for (std::size_t i = 0; i < rgba.rows.size(); i += 4) {  // premultiplied: colour <= alpha
    for (int c = 0; c < 3; ++c) rgba.rows[i + c] = std::min(rgba.rows[i + c], rgba.rows[i + 3]);
  }
  ReadResult r = Read(WriteTiff({rgba}), 32);
  ASSERT_NE(r.pixels, nullptr);
  EXPECT_EQ(Copy(r, rgba.rows.size()), rgba.rows);

  TiffPage rgb = RgbPage(7, 5);
  ReadResult opaque = Read(WriteTiff({rgb}), 32);
  ASSERT_NE(opaque.pixels, nullptr);
  // There are 35 pixels in 7 x 5. Each must keep its three colour bytes and gain an alpha of 255.
  for (std::size_t i = 0; i < 35; ++i) {
    ASSERT_EQ(std::memcmp(opaque.pixels.get() + 4 * i, &rgb.rows[3 * i], 3), 0) << i;
    ASSERT_EQ(opaque.pixels.get()[4 * i + 3], 255) << i;
  }
}

TEST(TiffRead, MultiPageFileReadsTheRequestedDirectory) {
  const auto bytes = WriteTiff({RgbPage(5, 4, 1), RgbPage(9, 3, 2), RgbPage(2, 6, 3)});
  for (std::int32_t d = 0; d < 3; ++d) {
    // Each directory d was written with seed d + 1 and its own size, so the expected page is
    // rebuilt the same way.
    const TiffPage expected = RgbPage(d == 0 ? 5 : d == 1 ? 9 : 2, d == 0 ? 4 : d == 1 ? 3 : 6,
                                      static_cast<unsigned>(d + 1));
    ReadResult r = Read(bytes, 24, d);
    ASSERT_NE(r.pixels, nullptr) << d;
    EXPECT_EQ(r.width, static_cast<std::int32_t>(expected.width));
    EXPECT_EQ(Copy(r, expected.rows.size()), expected.rows) << "directory " << d;
  }
  // Directory numbers past the last page, or negative, give BadArgument with no pixels.
  for (std::int32_t d : {3, 100, -1}) {
    ReadResult r = Read(bytes, 24, d);
    EXPECT_EQ(r.pixels, nullptr) << d;
    EXPECT_EQ(r.status, ZorvexStatusBadArgument) << d;
  }
}

// ---- 8 bits ----

TEST(TiffRead, BilevelGivesIndicesWithWhiteAtZeroAndWhitePixelsAt24) {
  TiffPage p;
  p.width = 10;
  p.height = 2;
  p.bitsPerSample = 1;
  p.photometric = PHOTOMETRIC_MINISWHITE;
  // Each row is 10 bits padded to 2 bytes. Row 0 reads 1011000001 and row 1 reads 0000000011,
  // which is the bitsSet list. In a min-is-white file a set bit is black.
  p.rows = {0b10110000, 0b01000000, 0b00000000, 0b11000000};
  const auto bytes = WriteTiff({p});
  const std::vector<BYTE> bitsSet = {1, 0, 1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1};

  ReadResult at8 = Read(bytes, 8);
  ASSERT_NE(at8.pixels, nullptr);
  EXPECT_EQ(at8.status, ZorvexStatusOk);
  EXPECT_EQ(Copy(at8, 20), bitsSet);
  EXPECT_EQ(at8.palette[0].rgbRed, 255);
  EXPECT_EQ(at8.palette[0].rgbGreen, 255);
  EXPECT_EQ(at8.palette[0].rgbBlue, 255);
  EXPECT_EQ(at8.palette[1].rgbRed, 0);
  EXPECT_EQ(at8.palette[1].rgbBlue, 0);
  // Entries from 2 up, reserved bytes included, are cleared to zero rather than kept at 0xEE.
  EXPECT_EQ(at8.palette[200].rgbRed, 0) << "the rest of the palette is cleared";
  EXPECT_EQ(at8.palette[200].rgbReserved, 0);

  ReadResult at24 = Read(bytes, 24);
  ASSERT_NE(at24.pixels, nullptr);
  for (std::size_t i = 0; i < 20; ++i) {
    // At 24 bits each set bit becomes 0 in all three channels and each clear bit becomes 255.
    const BYTE level = bitsSet[i] ? 0 : 255;
    for (int c = 0; c < 3; ++c) ASSERT_EQ(at24.pixels.get()[3 * i + c], level) << i;
  }
}

TEST(TiffRead, FourBitGreyIndexesTheFullRampAt8AndStretchesAt24) {
  TiffPage p;
  p.width = 16;
  p.height = 1;
  p.bitsPerSample = 4;
  p.rows = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  const auto bytes = WriteTiff({p});
  ReadResult at8 = Read(bytes, 8);
  ASSERT_NE(at8.pixels, nullptr);
  for (int i = 0; i < 16; ++i) {
    // At 8 bits the 4-bit samples 0 to 15 come out unscaled as indices.
    ASSERT_EQ(at8.pixels.get()[i], i);
  }
  for (int i = 0; i < 256; ++i) {
    ASSERT_EQ(at8.palette[i].rgbRed, i);
    ASSERT_EQ(at8.palette[i].rgbReserved, 0xEE) << "fourth bytes are left as they were";
  }
  ReadResult at24 = Read(bytes, 24);
  ASSERT_NE(at24.pixels, nullptr);
  // At 24 bits the 4-bit value is stretched by 17, so 15 becomes 255.
  for (int i = 0; i < 16; ++i) ASSERT_EQ(at24.pixels.get()[3 * i], i * 17) << i;
}

TEST(TiffRead, ColourMapsOfSixteenAndEightBitValues) {
  for (bool sixteenBit : {true, false}) {
    TiffPage p;
    p.width = 4;
    p.height = 1;
    p.photometric = PHOTOMETRIC_PALETTE;
    p.rows = {0, 1, 2, 255};
    p.red.assign(256, 0);
    p.green.assign(256, 0);
    p.blue.assign(256, 0);
    if (sixteenBit) {
      p.red[0] = 65535;   // 255
      p.green[1] = 32768; // 32768 * 255 / 65535 = 127
      p.blue[2] = 257;    // 1
      p.red[255] = 255;   // 0
    } else {
      p.red[0] = 255;
      p.green[1] = 128;
      p.blue[2] = 1;
      p.red[255] = 77;
    }
    ReadResult r = Read(WriteTiff({p}), 8);
    ASSERT_NE(r.pixels, nullptr) << sixteenBit;
    EXPECT_EQ(Copy(r, 4), (std::vector<BYTE>{0, 1, 2, 255}));
    EXPECT_EQ(r.palette[0].rgbRed, 255) << sixteenBit;
    EXPECT_EQ(r.palette[1].rgbGreen, sixteenBit ? 127 : 128);
    EXPECT_EQ(r.palette[2].rgbBlue, 1);
    EXPECT_EQ(r.palette[255].rgbRed, sixteenBit ? 0 : 77);
    EXPECT_EQ(r.palette[0].rgbReserved, 0xEE);
  }
}

// A 16-bit palette file has a colour map of 65,536 entries; only 256 fit the caller's palette.
TEST(TiffRead, WideColourMapFillsOnlyTheCallersPalette) {
  TiffPage p;
  p.width = 3;
  p.height = 2;
  p.bitsPerSample = 16;
  p.photometric = PHOTOMETRIC_PALETTE;
  p.rows = std::vector<BYTE>(12, 0);
  p.red.assign(65536, 65535);
  p.green.assign(65536, 300);
  p.blue.assign(65536, 7);
  // The 64 bytes placed right after the palette show any write past entry 255.
  struct Guarded {
    RGBQUAD palette[256];
    BYTE after[64];
  } guarded;
  // memset fills both the palette and the guard bytes, since they share one struct.
  std::memset(&guarded, 0xEE, sizeof guarded);
  const auto bytes = WriteTiff({p});
  auto source = MemorySource(bytes);
  std::int32_t w = 0, h = 0;
  OwnedBlock pixels(ZorvexReadTiff(source.get(), &w, &h, 8, guarded.palette, 0));
  ASSERT_NE(pixels, nullptr);
  EXPECT_EQ(ZorvexGetLastStatus(), ZorvexStatusOk);
  EXPECT_EQ(std::vector<BYTE>(pixels.get(), pixels.get() + 6), std::vector<BYTE>(6, 0))
      << "16-bit samples leave their rows at zero";
  // All map entries are equal, so any in-range entry shows the scaling. Blue 7 scales to 0.
  EXPECT_EQ(guarded.palette[255].rgbRed, 255);
  EXPECT_EQ(guarded.palette[255].rgbGreen, 1);  // 300 * 255 / 65535
  EXPECT_EQ(guarded.palette[255].rgbBlue, 0);
  EXPECT_EQ(std::vector<BYTE>(guarded.after, guarded.after + 64), std::vector<BYTE>(64, 0xEE))
      << "nothing is written past the 256 entries";
}

// Tiles of 16 x 16 as tiffcp -t -w 16 -l 16 writes them: one RGB tile is 768 bytes, not a
// multiple of 1024, and a 20 x 20 picture has partial tiles on its right and bottom edges.
// At 8 bits tiles are read like strips.
TEST(TiffRead, TiledFilesGiveThePixelsOfTheirStripedTwins) {
  struct Case {
    const char* name;
    std::uint16_t samples;
    std::uint16_t bitsPerSample;
    std::uint16_t compression;
  };
  const Case cases[] = {
      {"rgb, uncompressed", 3, 8, COMPRESSION_NONE},
      {"grey, uncompressed", 1, 8, COMPRESSION_NONE},
      {"rgb, LZW", 3, 8, COMPRESSION_LZW},
      {"rgb, PackBits", 3, 8, COMPRESSION_PACKBITS},
      {"grey, deflate", 1, 8, COMPRESSION_ADOBE_DEFLATE},
      {"4-bit grey, uncompressed", 1, 4, COMPRESSION_NONE},
      {"1-bit grey, LZW", 1, 1, COMPRESSION_LZW},
  };
  // Each case is read at 24, 32 and 8 bits from a striped file and a tiled one with the same rows.
  // Where the striped read succeeds, pixels and palettes must match byte for byte. Where it fails,
  // the tiled read must fail with the same status. A 20 x 20 picture in 16 x 16 tiles makes 4
  // tiles, three of them partial.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TiffPage striped = RgbPage(20, 20);
    striped.samples = c.samples;
    striped.bitsPerSample = c.bitsPerSample;
    striped.photometric = c.samples == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    striped.compression = c.compression;
    // Rows are made again because changing samples or bitsPerSample changes RowBytes.
    striped.rows = Noise(striped.RowBytes() * striped.height);
    TiffPage tiled = striped;
    tiled.tileWidth = tiled.tileLength = 16;
    for (int bits : {24, 32, 8}) {
      ReadResult fromStrips = Read(WriteTiff({striped}), bits);
      ReadResult fromTiles = Read(WriteTiff({tiled}), bits);
      ASSERT_EQ(fromTiles.status, fromStrips.status) << bits << " bits";
      if (fromStrips.status != ZorvexStatusOk) {
        continue;  // RGB has no 8-bit form, tiled or not
      }
      ASSERT_EQ(fromTiles.width, 20);
      ASSERT_EQ(fromTiles.height, 20);
      // Bytes per pixel are taken from the requested depth, 1, 3 or 4, so 24 bits compares 1200
      // bytes.
      const std::size_t bytes = 20u * 20u * static_cast<std::size_t>(bits / 8);
      EXPECT_EQ(Copy(fromTiles, bytes), Copy(fromStrips, bytes)) << bits << " bits";
      EXPECT_EQ(std::memcmp(fromTiles.palette, fromStrips.palette, sizeof fromTiles.palette), 0)
          << bits << " bits";
    }
  }
}

TEST(TiffRead, LastStripHoldsTheRemainingRows) {
  TiffPage p;
  p.width = 6;
  p.height = 10;
  p.rowsPerStrip = 4;  // strips of 4, 4 and 2 rows
  // At 8 bits per grey pixel, 6 x 10 is 60 bytes.
  p.rows = Noise(60);
  for (std::uint16_t compression : {COMPRESSION_NONE, COMPRESSION_LZW}) {
    p.compression = compression;
    ReadResult r = Read(WriteTiff({p}), 8);
    ASSERT_NE(r.pixels, nullptr);
    EXPECT_EQ(r.status, ZorvexStatusOk);
    EXPECT_EQ(r.height, 10);
    EXPECT_EQ(Copy(r, 60), p.rows) << "first file row on top, compression " << compression;
  }
}

TEST(TiffRead, GreyWithAlphaKeepsTheGreySampleAt8Bits) {
  struct Case {
    std::uint16_t bits;
    std::vector<BYTE> rows;  // grey, alpha, grey, alpha, ...
  };
  // Each pixel is a grey sample followed by an alpha sample, and only the grey sample reaches the
  // output, unscaled. At 2 bits a row of 3 pixels is 12 bits padded to 2 bytes. 0b01111011
  // 0b11000000 gives the pairs (1,3), (2,3) and (3,0), so the greys are 1, 2 and 3.
  const Case cases[] = {
      {8, {10, 255, 20, 0, 30, 128, 40, 1, 50, 2, 60, 3}},
      {4, {0xAF, 0xB0, 0xC7, 0xD1, 0xE2, 0xF3}},  // one byte per pixel: grey high, alpha low
      {2, {0b01111011, 0b11000000, 0b10011000, 0b01000000}},  // rows padded to whole bytes
  };
  for (const Case& c : cases) {
    TiffPage p;
    p.width = 3;
    p.height = 2;
    p.samples = 2;
    p.bitsPerSample = c.bits;
    p.extraSample = EXTRASAMPLE_UNASSALPHA;
    p.rows = c.rows;
    ReadResult r = Read(WriteTiff({p}), 8);
    ASSERT_NE(r.pixels, nullptr) << c.bits;
    const std::vector<BYTE> expected =
        c.bits == 8 ? std::vector<BYTE>{10, 20, 30, 40, 50, 60}
        : c.bits == 4 ? std::vector<BYTE>{0xA, 0xB, 0xC, 0xD, 0xE, 0xF}
                      : std::vector<BYTE>{1, 2, 3, 2, 2, 1};
    EXPECT_EQ(Copy(r, 6), expected) << c.bits << " bits";
  }
}

TEST(TiffRead, LayoutsWithoutAnIndexFormAreRefusedAt8Bits) {
  // RGB, JPEG-compressed YCbCr and four-sample separated (CMYK) data have no 8-bit index form. At
  // 8 bits they must give UnsupportedDepth and keep no block, yet the same bytes must still read
  // at 24 bits.
  TiffPage rgb = RgbPage(16, 16);
  TiffPage ycbcr = RgbPage(16, 16);
  ycbcr.compression = COMPRESSION_JPEG;
  ycbcr.photometric = PHOTOMETRIC_YCBCR;
  ycbcr.rowsPerStrip = 16;
  TiffPage cmyk;
  cmyk.samples = 4;
  cmyk.photometric = PHOTOMETRIC_SEPARATED;
  cmyk.rows = Noise(cmyk.RowBytes() * cmyk.height);
  for (const TiffPage* page : {&rgb, &ycbcr, &cmyk}) {
    const auto bytes = WriteTiff({*page});
    const std::size_t live = GlobalLiveBlockCount();
    ReadResult r = Read(bytes, 8);
    EXPECT_EQ(r.pixels, nullptr) << page->photometric;
    EXPECT_EQ(r.status, ZorvexStatusUnsupportedDepth) << page->photometric;
    EXPECT_EQ(GlobalLiveBlockCount(), live);
    ReadResult at24 = Read(bytes, 24);
    EXPECT_NE(at24.pixels, nullptr) << "the RGBA interface reads photometric " << page->photometric;
  }
}

// ---- information ----

TEST(TiffInfo, ReportsSizeBitsAndResolution) {
  TiffPage p = RgbPage(31, 7);
  p.xResolution = 300.9f;
  p.yResolution = 150.0f;
  p.resolutionUnit = RESUNIT_CENTIMETER;
  TiffPage bare;
  bare.bitsPerSample = 1;
  bare.rows = Noise(bare.RowBytes() * bare.height);
  struct Case {
    TiffPage page;
    std::int32_t bits;
    ZorvexResolution resolution;
  };
  // The resolution comes back in whole units, so 300.9 reports 300. The unit is the TIFF unit
  // value, where centimetres are 3. A page without resolution tags reports zeros, overwriting the
  // -1 starting values. The bit count is samples times bits per sample: 3 x 8 = 24, or 1.
  for (const Case& c : {Case{p, 24, {300, 150, 3}}, Case{bare, 1, {0, 0, 0}}}) {
    const auto bytes = WriteTiff({c.page});
    auto source = MemorySource(bytes);
    std::int32_t w = 0, h = 0, bits = 0;
    ZorvexResolution res{-1, -1, -1};
    ASSERT_EQ(ZorvexGetTiffInfo(source.get(), &w, &h, &bits, &res), 1);
    EXPECT_EQ(ZorvexGetLastStatus(), ZorvexStatusOk);
    EXPECT_EQ(w, static_cast<std::int32_t>(c.page.width));
    EXPECT_EQ(h, static_cast<std::int32_t>(c.page.height));
    EXPECT_EQ(bits, c.bits);
    EXPECT_EQ(res.xDensity, c.resolution.xDensity);
    EXPECT_EQ(res.yDensity, c.resolution.yDensity);
    EXPECT_EQ(res.unit, c.resolution.unit);
  }
}

TEST(TiffInfo, NotATiffFailsAndLibtiffSaysWhyOnTheDebugOutput) {
  // The 64 filler bytes have no TIFF byte-order mark, so libtiff rejects the header.
  std::vector<BYTE> bytes(64, 0x41);
  auto source = MemorySource(bytes);
  std::int32_t w = 9, h = 9, bits = 9;
  // The debug variable sends libtiff's error text to stderr. That text is captured here, and the
  // variable is cleared before the checks so later tests are not affected.
  setenv("PICTAVO_DEBUG", "1", 1);
  testing::internal::CaptureStderr();
  const std::int32_t ok = ZorvexGetTiffInfo(source.get(), &w, &h, &bits, nullptr);
  const std::string debugOutput = testing::internal::GetCapturedStderr();
  unsetenv("PICTAVO_DEBUG");
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(ZorvexGetLastStatus(), ZorvexStatusTiffError);
  // w and h started at 9, so zeros show the outputs are cleared on failure.
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  EXPECT_NE(debugOutput.find(" Error : "), std::string::npos) << debugOutput;
  EXPECT_NE(debugOutput.find("bad magic number"), std::string::npos) << debugOutput;
  EXPECT_EQ(debugOutput.back(), '\n');

  RGBQUAD palette[256];
  OwnedBlock none(ZorvexReadTiff(source.get(), &w, &h, 8, palette, 0));
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(ZorvexGetLastStatus(), ZorvexStatusTiffError);
}

TEST(TiffInfo, ReadsFromTheCurrentPositionWhileTheReadRewinds) {
  const auto bytes = WriteTiff({RgbPage(3, 3)});
  auto source = MemorySource(bytes);
  std::int32_t w = 0, h = 0, bits = 0;
  // At offset 10 no header starts. The info call reads from the current position and fails, while
  // ZorvexReadTiff on the same source still finds the file, so it must read from the start.
  ASSERT_EQ(ZorvexSeekSource(source.get(), 10, ZorvexSeekSet), 1);
  EXPECT_EQ(ZorvexGetTiffInfo(source.get(), &w, &h, &bits, nullptr), 0);
  EXPECT_EQ(ZorvexGetLastStatus(), ZorvexStatusTiffError);
  OwnedBlock pixels(ZorvexReadTiff(source.get(), &w, &h, 24, nullptr, 0));
  EXPECT_NE(pixels, nullptr);
  EXPECT_EQ(ZorvexGetLastStatus(), ZorvexStatusOk);
}

// ---- arguments, progress, procedures ----

TEST(TiffEntry, ArgumentsAndSourcesAreChecked) {
  const auto bytes = WriteTiff({RgbPage(3, 3)});
  auto source = MemorySource(bytes);
  std::int32_t w, h, bits;
  RGBQUAD palette[256];
  const std::int32_t nesting = ZorvexTestNesting();
  // These depths are refused. The other tests here read at 8, 24 and 32.
  for (int b : {0, 1, 16, 48}) {
    EXPECT_EQ(ZorvexReadTiff(source.get(), &w, &h, b, palette, 0), nullptr);
    EXPECT_EQ(ZorvexGetLastStatus(), ZorvexStatusBadArgument);
  }
  EXPECT_EQ(ZorvexReadTiff(source.get(), &w, &h, 8, nullptr, 0), nullptr);
  EXPECT_EQ(ZorvexGetLastStatus(), ZorvexStatusBadArgument);
  EXPECT_EQ(ZorvexGetTiffInfo(source.get(), &w, nullptr, &bits, nullptr), 0);
  EXPECT_EQ(ZorvexGetLastStatus(), ZorvexStatusBadArgument);
  // A zeroed GPTR block is real memory that is not a source, so both entry points must report
  // BadSource.
  OwnedBlock notSource(static_cast<BYTE*>(GlobalAlloc(GPTR, 4096)));
  EXPECT_EQ(ZorvexReadTiff(notSource.get(), &w, &h, 24, nullptr, 0), nullptr);
  EXPECT_EQ(ZorvexGetLastStatus(), ZorvexStatusBadSource);
  EXPECT_EQ(ZorvexGetTiffInfo(notSource.get(), &w, &h, &bits, nullptr), 0);
  EXPECT_EQ(ZorvexGetLastStatus(), ZorvexStatusBadSource);
  EXPECT_EQ(ZorvexTestNesting(), nesting);
}

// Returning 0 once two rows are reported asks the reader to stop. The other two arguments are
// ignored.
std::int32_t StopAtRowTwo(std::int32_t done, std::int32_t, std::uint32_t) { return done == 2 ? 0 : 1; }

TEST(TiffEntry, StopFromTheProgressHookFreesTheBuffer) {
  const auto bytes = WriteTiff({RgbPage(8, 8)});
  const std::size_t live = GlobalLiveBlockCount();
  // The hook is cleared right after the read, before any check, so no later test sees it.
  ZorvexTestSetProgressHook(StopAtRowTwo, 0);
  ReadResult r = Read(bytes, 24);
  ZorvexTestSetProgressHook(nullptr, 0);
  EXPECT_EQ(r.pixels, nullptr);
  EXPECT_EQ(r.status, ZorvexStatusStopped);
  EXPECT_EQ(GlobalLiveBlockCount(), live);
  EXPECT_EQ(ZorvexTestNesting(), 0);
}

TEST(TiffProcedures, SixtyFourBitOffsetsMapOntoThirtyTwoBitPositions) {
  std::vector<BYTE> bytes(1000, 0);
  auto source = MemorySource(bytes);
  // ValidateSource returns the record behind the handle, so the libtiff procedures can be called
  // directly.
  zorvex::SourceRecord* record = zorvex::ValidateSource(source.get());
  ASSERT_NE(record, nullptr);
  struct Case {
    toff_t offset;
    int whence;
    toff_t result;
    std::uint32_t position;
  };
  // Offsets are unsigned 64-bit, so a move back is a wrapped value. Seeking 769 back from the end
  // of 1000 bytes gives 231. A refused seek returns 0 and leaves the position where it was.
  // Refusals cover a target past 32 bits, a target before the start, and the end offset itself. An
  // origin of 99 is treated as SEEK_SET.
  const Case cases[] = {
      {500, SEEK_SET, 500, 500},
      {static_cast<toff_t>(-100), SEEK_CUR, 400, 400},  // back by 100
      {static_cast<toff_t>(-769), SEEK_END, 231, 231},
      {0x100000000ull + 5, SEEK_SET, 0, 231},           // beyond 32 bits: refused
      {static_cast<toff_t>(-5000), SEEK_CUR, 0, 231},    // before the start
      {1000, SEEK_SET, 0, 231},                          // the end itself is not a position
      {7, 99, 7, 7},                                     // unknown origins count from the start
  };
  for (const Case& c : cases) {
    EXPECT_EQ(zorvex::TiffSeekProc(record, c.offset, c.whence), c.result) << c.offset;
    EXPECT_EQ(zorvex::SourceStream(*record).Tell(), c.position) << c.offset;
  }
  EXPECT_EQ(zorvex::TiffSizeProc(record), 1000u);
}

// ---- hostile data ----

// A little-endian TIFF with one directory of SHORT and LONG entries, laid out by hand.
struct Entry {
  // TIFF type codes: 3 means 16-bit SHORT and 4 means 32-bit LONG.
  std::uint16_t tag;
  std::uint16_t type;  // 3 SHORT, 4 LONG
  std::uint32_t count;
  // Every entry is written with its value stored inline in the 4-byte field, which fits a count of
  // 1.
  std::uint32_t value;
};

std::vector<BYTE> HandMadeTiff(std::vector<Entry> entries, std::size_t pixelBytes = 16) {
  // Entries are sorted because TIFF directories list their tags in ascending order.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
  // The layout is an 8-byte header, a 2-byte entry count, 12 bytes per entry, a 4-byte zero
  // next-directory offset, then pixelBytes. Every byte starts as 0x5A, so the pixel area reads as
  // 0x5A.
  std::vector<BYTE> bytes(8 + 2 + entries.size() * 12 + 4 + pixelBytes, 0x5A);
  bytes[0] = 'I';
  bytes[1] = 'I';
  testsupport::PutLe16(bytes, 2, 42);
  // The header is "II" (little-endian), 42, then the first directory at offset 8, right after the
  // header.
  testsupport::PutLe32(bytes, 4, 8);
  testsupport::PutLe16(bytes, 8, static_cast<std::uint32_t>(entries.size()));
  std::size_t at = 10;
  for (const Entry& e : entries) {
    testsupport::PutLe16(bytes, at, e.tag);
    testsupport::PutLe16(bytes, at + 2, e.type);
    testsupport::PutLe32(bytes, at + 4, e.count);
    // A SHORT sits in the low two bytes of the value field, with the high two cleared.
    if (e.type == 3) {
      testsupport::PutLe32(bytes, at + 8, 0);
      testsupport::PutLe16(bytes, at + 8, e.value);
    } else {
      testsupport::PutLe32(bytes, at + 8, e.value);
    }
    at += 12;
  }
  testsupport::PutLe32(bytes, at, 0);
  return bytes;
}

std::vector<BYTE> Grey8(std::uint32_t width, std::uint32_t height, std::uint32_t rowsPerStrip,
                        std::uint32_t byteCount) {
  // Nine entries put the data at 8 + 2 + 108 + 4 = 122, right after the directory.
  const std::uint32_t dataOffset = 8 + 2 + 9 * 12 + 4;
  // The tags are width, height, 8 bits per sample, no compression, min-is-black, strip offset, one
  // sample, rows per strip and strip byte count. byteCount may claim more than the 16 bytes the
  // file holds.
  return HandMadeTiff({{256, 4, 1, width},
                       {257, 4, 1, height},
                       {258, 3, 1, 8},
                       {259, 3, 1, 1},
                       {262, 3, 1, 1},
                       {273, 4, 1, dataOffset},
                       {277, 3, 1, 1},
                       {278, 4, 1, rowsPerStrip},
                       {279, 4, 1, byteCount}});
}

// 65,535 samples of 65,535 pixels in strips of 40 rows: libtiff would size one strip buffer at
// 171 GB from these few bytes.
std::vector<BYTE> ManySamples(std::uint16_t compression) {
  // Ten entries put the data at 134. Tag 284 sets planar configuration to contiguous.
  const std::uint32_t dataOffset = 8 + 2 + 10 * 12 + 4;
  // Only 16 bytes of data follow, against the stated strips of 65535 x 65535 x 40 bytes.
  return HandMadeTiff({{256, 3, 1, 65535},
                       {257, 3, 1, 900},
                       {258, 3, 1, 8},
                       {259, 3, 1, compression},
                       {262, 3, 1, 1},
                       {273, 4, 1, dataOffset},
                       {277, 3, 1, 65535},
                       {278, 3, 1, 40},
                       {279, 4, 1, 16},
                       {284, 3, 1, 1}});
}

TEST(TiffHostile, InfoOfTheWidestSamplesDoesNotOverflowTheBitCount) {
  // 48,648 bits in each of 65,535 samples: the product passes what an int holds.
  std::vector<BYTE> bytes = HandMadeTiff({{256, 3, 1, 4},
                                         {257, 3, 1, 4},
                                         {258, 3, 1, 48648},
                                         {259, 3, 1, 1},
                                         {262, 3, 1, 1},
                                         {273, 4, 1, 8 + 2 + 9 * 12 + 4},
                                         {277, 3, 1, 65535},
                                         {278, 3, 1, 4},
                                         {279, 4, 1, 16}});
  auto source = MemorySource(bytes);
  std::int32_t w = 0, h = 0, bits = 0;
  // 48,648 x 65,535 is 3,188,146,680, which is more than INT32_MAX. The call succeeds and reports
  // the bit count capped at INT32_MAX.
  ASSERT_EQ(ZorvexGetTiffInfo(source.get(), &w, &h, &bits, nullptr), 1);
  EXPECT_EQ(w, 4);
  EXPECT_EQ(bits, INT32_MAX);
}

TEST(TiffHostile, HandMadeDirectoriesGiveAStatusOrTheirPixels) {
  // The hand-made layout itself reads: 4 x 4 grey from 16 bytes.
  ReadResult good = Read(Grey8(4, 4, 4, 16), 8);
  ASSERT_NE(good.pixels, nullptr);
  // All 16 pixels are the 0x5A filler, which shows the hand-made offsets point at the data.
  EXPECT_EQ(Copy(good, 16), std::vector<BYTE>(16, 0x5A));

  struct Case {
    const char* name;
    std::vector<BYTE> bytes;
    int bits;
    ZorvexStatus status;
  };
  // 70000 x 70000 is 4.9 billion pixels, so a 70000-pixel width, stored as a LONG, asks for too
  // much memory at either depth. A strip that claims 4096 bytes where 16 exist, or a strip of zero
  // rows, gives TiffError. So do the oversized strips, at 24, 32 and 8 bits.
  const Case cases[] = {
      {"huge at 8", Grey8(70000, 70000, 1, 16), 8, ZorvexStatusNoMemory},
      {"huge at 24", Grey8(70000, 70000, 1, 16), 24, ZorvexStatusNoMemory},
      {"strip past the end", Grey8(64, 64, 64, 4096), 8, ZorvexStatusTiffError},
      {"strip past the end, rgba", Grey8(64, 64, 64, 4096), 24, ZorvexStatusTiffError},
      {"zero rows per strip", Grey8(4, 4, 0, 16), 8, ZorvexStatusTiffError},
      {"strip of 171 GB, deflate, rgba", ManySamples(COMPRESSION_ADOBE_DEFLATE), 24, ZorvexStatusTiffError},
      {"strip of 171 GB, deflate, rgba 32", ManySamples(COMPRESSION_ADOBE_DEFLATE), 32, ZorvexStatusTiffError},
      {"strip of 171 GB, deflate, strips", ManySamples(COMPRESSION_ADOBE_DEFLATE), 8, ZorvexStatusTiffError},
      {"strip of 171 GB, raw, rgba", ManySamples(COMPRESSION_NONE), 24, ZorvexStatusTiffError},
  };
  for (const Case& c : cases) {
    const std::size_t live = GlobalLiveBlockCount();
    ReadResult r = Read(c.bytes, c.bits);
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.pixels != nullptr, c.status == ZorvexStatusOk) << c.name;
    // The returned block, if any, is freed before the count is compared, so only blocks kept
    // inside the reader would show.
    r.pixels.reset();
    EXPECT_EQ(GlobalLiveBlockCount(), live) << c.name;
  }
}

TEST(TiffHostile, TruncationsAndCorruptBytesNeverCrash) {
  TiffPage striped = RgbPage(12, 9);
  striped.rowsPerStrip = 4;
  striped.compression = COMPRESSION_LZW;
  TiffPage palette;
  palette.width = 9;
  palette.height = 5;
  palette.bitsPerSample = 4;
  palette.photometric = PHOTOMETRIC_PALETTE;
  palette.rows = Noise(palette.RowBytes() * 5);
  // A 4-bit palette file needs 1 << 4 = 16 map entries in each channel.
  palette.red.assign(16, 1000);
  palette.green.assign(16, 20);
  palette.blue.assign(16, 65535);
  {
    const auto whole = WriteTiff({striped, palette});
    // Every length below 64 is tried, then every fifth. Each cut is read at every depth and for
    // both directories. A failed read must give a non-OK status. A successful read must give a
    // block of exactly width x height x bits / 8 bytes.
    for (std::size_t length = 1; length < whole.size(); length += (length < 64 ? 1 : 5)) {
      std::vector<BYTE> cut(whole.begin(), whole.begin() + length);
      for (int bits : {8, 24, 32}) {
        for (std::int32_t directory : {0, 1}) {
          ReadResult r = Read(cut, bits, directory);
          if (r.pixels == nullptr) {
            ASSERT_NE(r.status, ZorvexStatusOk) << length;
          } else {
            ASSERT_EQ(GlobalSize(r.pixels.get()), static_cast<std::size_t>(r.width) * r.height * bits / 8);
          }
        }
      }
    }
    // Each byte is flipped in turn by three masks and read at 8 and 24 bits. The parity of the
    // byte's position picks the directory. Only a null result is checked, for a non-OK status.
    for (std::size_t at = 0; at < whole.size(); ++at) {
      for (BYTE flip : {BYTE{0x01}, BYTE{0x80}, BYTE{0xFF}}) {
        auto corrupt = whole;
        corrupt[at] ^= flip;
        for (int bits : {8, 24}) {
          ReadResult r = Read(corrupt, bits, at % 2 == 0 ? 0 : 1);
          if (r.pixels == nullptr) {
            ASSERT_NE(r.status, ZorvexStatusOk) << at;
          }
        }
      }
    }
  }
  // Nesting must be back to 0 after all these failures.
  EXPECT_EQ(ZorvexTestNesting(), 0);
}

}  // namespace
