/*
 * Builds PCX files byte by byte and checks how ZorvexReadPcx decodes them, at 24 bits as RGB
 * triples and at 8 bits as indices plus a 256-entry palette. PcxLayout describes a header, Header
 * turns it into 128 bytes, EncodeScanline run-length codes each raw scanline, and Build joins
 * them, records where each row's codes end and appends an optional tail. Pack and FourPlanes
 * produce raw scanlines at 1 or 4 bits, and SixteenColours gives a colour map whose entries differ
 * in every component. Parameterised suites cover appended palettes, run-decoding edge cases and
 * rejected headers. Other tests cover argument checks, truncated files, file sources, stop
 * requests and PcxDecoder driven directly through a SourceRecord and SourceStream.
 */
#include "ReaderTestSupport.h"
#include "imaging/readers/Pcx.h"

#include <gtest/gtest.h>

#include <ostream>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

using testsupport::Bytes;
using testsupport::Decode;
using testsupport::Decoded;
using testsupport::Rgb;

// The header fields the tests vary. The defaults are version 5 with one 8-bit plane, and colourMap
// is the 16-entry header palette stored as 16 RGB triples (48 bytes).
struct PcxLayout {
  BYTE version = 5;
  BYTE planes = 1;
  BYTE bitsPerPlane = 8;
  int width = 0;
  int height = 0;
  int bytesPerLine = 0;
  std::array<BYTE, 48> colourMap{};
};

// Returns a full 128-byte header: byte 0 is 10 (the manufacturer byte the reader checks), byte 1
// the version, byte 2 is 1, byte 3 the bits per plane, the window bounds at 4 to 11, the colour
// map at 16 to 63, the plane count at 65 and bytes per line at 66. All other bytes stay zero.
Bytes Header(const PcxLayout& layout) {
  Bytes header(128, 0);
  header[0] = 10;
  header[1] = layout.version;
  header[2] = 1;
  header[3] = layout.bitsPerPlane;
  // A non-zero origin, so width and height must come from the differences.
  testsupport::PutLe16(header, 4, 5);
  testsupport::PutLe16(header, 6, 7);
  // The bounds are inclusive, so a width of 10 stores a right edge of 5 + 10 - 1 = 14, and the
  // reader gets 14 - 5 + 1 = 10 back.
  testsupport::PutLe16(header, 8, 5 + layout.width - 1);
  testsupport::PutLe16(header, 10, 7 + layout.height - 1);
  // Fills offsets 16 to 63 exactly, ending before the plane count at 65.
  std::copy(layout.colourMap.begin(), layout.colourMap.end(), header.begin() + 16);
  header[65] = layout.planes;
  testsupport::PutLe16(header, 66, layout.bytesPerLine);
  return header;
}

// Run-length codes for one scanline: runs of equal bytes, and any byte that looks like a
// count, go out as count + value.
Bytes EncodeScanline(const Bytes& line) {
  Bytes out;
  for (std::size_t i = 0; i < line.size();) {
    std::size_t run = 1;
    while (i + run < line.size() && run < 63 && line[i + run] == line[i]) ++run;
    // A run longer than one, or a lone byte with both top bits set, is written as 0xC0 | run
    // followed by the value, because such a byte would otherwise be read as a count. For example,
    // {5, 5, 5, 0xC8} becomes C3 05 C1 C8.
    if (run > 1 || line[i] >= 0xC0) out.push_back(static_cast<BYTE>(0xC0 | run));
    out.push_back(line[i]);
    i += run;
  }
  return out;
}

// A whole file from raw scanlines (all planes of a row, bytesPerLine each), with where each
// row's codes end.
struct PcxFile {
  // The whole file, with the header first.
  Bytes bytes;
  // Offsets from the start of the file (header included) just past each row's codes.
  // CutFilesDecodeTheirTopRowsAndZeroTheRest uses them to tell whole rows from rows that were cut.
  std::vector<std::size_t> rowEnds;
};

// Codes each scanline on its own, so no run crosses a row. The tail goes after the last row, which
// is where an appended palette is looked for.
PcxFile Build(const PcxLayout& layout, const std::vector<Bytes>& scanlines,
              const Bytes& tail = {}) {
  PcxFile file{Header(layout), {}};
  for (const Bytes& line : scanlines) {
    const Bytes codes = EncodeScanline(line);
    file.bytes.insert(file.bytes.end(), codes.begin(), codes.end());
    file.rowEnds.push_back(file.bytes.size());
  }
  file.bytes.insert(file.bytes.end(), tail.begin(), tail.end());
  return file;
}

// Pixel values packed most significant first at 1 or 4 bits, padded to bytesPerLine.
Bytes Pack(const std::vector<int>& values, int bits, int bytesPerLine) {
  // The values must fit in bits bits, because they are shifted in without masking. Bytes past the
  // last value stay zero as padding.
  Bytes out(bytesPerLine, 0);
  const int perByte = 8 / bits;
  for (std::size_t x = 0; x < values.size(); ++x) {
    // At 1 bit, pixel 0 goes to bit 7 of byte 0 and pixel 9 to bit 6 of byte 1 (9 % 8 = 1, so 8 -
    // 2 = 6). At 4 bits, even pixels take the high nibble (shift 4) and odd pixels the low nibble
    // (shift 0).
    const int shift = 8 - bits * (1 + static_cast<int>(x) % perByte);
    out[x / perByte] |= static_cast<BYTE>(values[x] << shift);
  }
  return out;
}

// The same values as four bit planes, plane p holding bit p.
Bytes FourPlanes(const std::vector<int>& values, int bytesPerLine) {
  // The planes are laid out one after another, plane 0 first, each bytesPerLine long. A value of 5
  // (binary 0101) sets its bit in planes 0 and 2.
  Bytes out;
  for (int p = 0; p < 4; ++p) {
    std::vector<int> bitsOfPlane;
    for (int v : values) bitsOfPlane.push_back((v >> p) & 1);
    const Bytes plane = Pack(bitsOfPlane, 1, bytesPerLine);
    out.insert(out.end(), plane.begin(), plane.end());
  }
  return out;
}

// Entry i is (16i, 255 - 16i, 7i + 1); entry 13, for example, is (208, 47, 92). No two entries
// share any component, and entry 0 is (0, 255, 1) rather than black, so a wrong index or a wrongly
// used map shows in every channel.
std::array<BYTE, 48> SixteenColours() {
  std::array<BYTE, 48> map{};
  for (int i = 0; i < 16; ++i) {
    map[i * 3] = static_cast<BYTE>(i * 16);
    map[i * 3 + 1] = static_cast<BYTE>(255 - i * 16);
    map[i * 3 + 2] = static_cast<BYTE>(i * 7 + 1);
  }
  return map;
}

// The three colour-map bytes of entry index.
Bytes ColourOf(const std::array<BYTE, 48>& map, int index) {
  return {map[index * 3], map[index * 3 + 1], map[index * 3 + 2]};
}

TEST(PcxReader, MonochromeOfWidthTenIsBlackAndWhite) {
  PcxLayout layout{.version = 5, .planes = 1, .bitsPerPlane = 1, .width = 10, .height = 2,
                   .bytesPerLine = 2, .colourMap = SixteenColours()};
  const std::vector<std::vector<int>> rows = {{1, 0, 1, 1, 0, 0, 0, 1, 1, 0},
                                              {0, 1, 0, 0, 1, 1, 1, 0, 0, 1}};
  // Padding bits past the tenth pixel are set: they must not appear.
  Bytes line0 = Pack(rows[0], 1, 2);
  Bytes line1 = Pack(rows[1], 1, 2);
  // bytesPerLine 2 holds 16 bits, so bits 5 to 0 of byte 1 are pixels 10 to 15, which lie past the
  // width of 10.
  line0[1] |= 0x3F;
  line1[1] |= 0x3F;
  const PcxFile file = Build(layout, {line0, line1});

  // The header carries SixteenColours, yet each pixel must come out as pure black or white grey.
  // With one plane of one bit, the header map is not used.
  const Decoded rgb = Decode(ZorvexReadPcx, file.bytes, 24);
  ASSERT_EQ(rgb.status, ZorvexStatusOk);
  ASSERT_EQ(rgb.width, 10);
  ASSERT_EQ(rgb.height, 2);
  const Bytes pixels = rgb.Pixels(3);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 10; ++x) {
      const BYTE level = rows[y][x] ? 255 : 0;
      EXPECT_EQ(Bytes(pixels.begin() + (y * 10 + x) * 3, pixels.begin() + (y * 10 + x) * 3 + 3),
                Bytes(3, level))
          << x << "," << y;
    }
  }

  const Decoded indexed = Decode(ZorvexReadPcx, file.bytes, 8);
  ASSERT_EQ(indexed.status, ZorvexStatusOk);
  const Bytes indices = indexed.Pixels(1);
  // At 8 bits each index is just the pixel's bit.
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 10; ++x) EXPECT_EQ(indices[y * 10 + x], rows[y][x]);
  }
  EXPECT_EQ(Rgb(indexed.palette[0]), Bytes(3, 0));
  EXPECT_EQ(Rgb(indexed.palette[1]), Bytes(3, 255));
  // The rest of the palette repeats entry 0.
  EXPECT_EQ(Rgb(indexed.palette[2]), Bytes(3, 0));
  EXPECT_EQ(Rgb(indexed.palette[255]), Bytes(3, 0));
}

TEST(PcxReader, FourBitPlanesEqualOnePackedFourBitPlane) {
  const auto map = SixteenColours();
  // A width of 11 needs 6 bytes per line when packed at 4 bits (5.5 rounded up) and 2 bytes per
  // plane at 1 bit, which gives the bytesPerLine values below.
  const int width = 11;
  const int height = 3;
  std::vector<std::vector<int>> values(height);
  for (int y = 0; y < height; ++y) {
    // Across the three rows these values reach all 16 indices, e.g. (4 * 5 + 1 * 3) % 16 = 7 at x
    // 4, y 1.
    for (int x = 0; x < width; ++x) values[y].push_back((x * 5 + y * 3) % 16);
  }
  PcxLayout packed{.version = 5, .planes = 1, .bitsPerPlane = 4, .width = width,
                   .height = height, .bytesPerLine = 6, .colourMap = map};
  PcxLayout planar{.version = 5, .planes = 4, .bitsPerPlane = 1, .width = width,
                   .height = height, .bytesPerLine = 2, .colourMap = map};
  std::vector<Bytes> packedLines;
  std::vector<Bytes> planarLines;
  for (const auto& row : values) {
    packedLines.push_back(Pack(row, 4, 6));
    planarLines.push_back(FourPlanes(row, 2));
  }
  const Bytes packedFile = Build(packed, packedLines).bytes;
  const Bytes planarFile = Build(planar, planarLines).bytes;

  const Decoded fromPacked = Decode(ZorvexReadPcx, packedFile, 24);
  const Decoded fromPlanar = Decode(ZorvexReadPcx, planarFile, 24);
  ASSERT_EQ(fromPacked.status, ZorvexStatusOk);
  ASSERT_EQ(fromPlanar.status, ZorvexStatusOk);
  ASSERT_EQ(fromPlanar.width, width);
  EXPECT_EQ(fromPacked.Pixels(3), fromPlanar.Pixels(3));
  const Bytes pixels = fromPlanar.Pixels(3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::size_t at = (y * width + x) * 3;
      EXPECT_EQ(Bytes(pixels.begin() + at, pixels.begin() + at + 3), ColourOf(map, values[y][x]))
          << x << "," << y;
    }
  }

  const Decoded packedIndices = Decode(ZorvexReadPcx, packedFile, 8);
  const Decoded planarIndices = Decode(ZorvexReadPcx, planarFile, 8);
  ASSERT_EQ(planarIndices.status, ZorvexStatusOk);
  EXPECT_EQ(packedIndices.Pixels(1), planarIndices.Pixels(1));
  // A spot check on row 1, pixel 4, whose expected value is 7.
  EXPECT_EQ(planarIndices.Pixels(1)[width + 4], values[1][4]);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(Rgb(planarIndices.palette[i]), ColourOf(map, i)) << i;
  // Entries past the 16 of the header map repeat entry 0, as in the monochrome case.
  for (int i = 16; i < 256; ++i) EXPECT_EQ(Rgb(planarIndices.palette[i]), ColourOf(map, 0)) << i;
}

// One appended-palette case. marker is the byte written just before the 768 palette bytes, and
// fileColours says whether the tail's colours are expected to be used.
struct PaletteCase {
  const char* name;
  BYTE version;
  BYTE marker;
  bool fileColours;  // else grey levels equal to the indices
};

// Test names show the case, not its bytes.
void PrintTo(const PaletteCase& c, std::ostream* os) { *os << c.name; }

class PcxPalette : public testing::TestWithParam<PaletteCase> {};

TEST_P(PcxPalette, AppendedPaletteOrGreyLevels) {
  const PaletteCase& c = GetParam();
  PcxLayout layout{.version = c.version, .planes = 1, .bitsPerPlane = 8, .width = 4,
                   .height = 2, .bytesPerLine = 4};
  // 192, 193, 200 and 255 are at least 0xC0, so EncodeScanline writes each of them behind a count
  // of 1. This checks that literal-looking values survive.
  const Bytes indices = {0, 1, 200, 255, 12, 192, 193, 7};
  // 769 bytes: the marker, then 256 triples whose components differ from each other and from grey.
  Bytes tail = {c.marker};
  for (int i = 0; i < 256; ++i) {
    tail.push_back(static_cast<BYTE>(i));
    tail.push_back(static_cast<BYTE>(255 - i));
    tail.push_back(static_cast<BYTE>(i ^ 0x5A));
  }
  const Bytes file =
      Build(layout, {Bytes(indices.begin(), indices.begin() + 4), Bytes(indices.begin() + 4, indices.end())},
            tail)
          .bytes;
  // With a used palette, entry i is the tail's triple. Otherwise it is grey i, i, i: the reader
  // falls back when the marker is not 12 or the version is 3.
  auto expected = [&](int i) {
    return c.fileColours ? Bytes{static_cast<BYTE>(i), static_cast<BYTE>(255 - i), static_cast<BYTE>(i ^ 0x5A)}
                         : Bytes(3, static_cast<BYTE>(i));
  };

  const Decoded rgb = Decode(ZorvexReadPcx, file, 24);
  ASSERT_EQ(rgb.status, ZorvexStatusOk) << c.name;
  const Bytes pixels = rgb.Pixels(3);
  // 4 x 2 pixels at 3 bytes each.
  ASSERT_EQ(pixels.size(), 24u);
  for (std::size_t i = 0; i < indices.size(); ++i) {
    EXPECT_EQ(Bytes(pixels.begin() + i * 3, pixels.begin() + i * 3 + 3), expected(indices[i]))
        << c.name << " pixel " << i;
  }

  const Decoded indexed = Decode(ZorvexReadPcx, file, 8);
  ASSERT_EQ(indexed.status, ZorvexStatusOk) << c.name;
  EXPECT_EQ(indexed.Pixels(1), indices) << c.name;
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(Rgb(indexed.palette[i]), expected(i)) << c.name << " entry " << i;
    // The fourth byte of every written entry is zero.
    EXPECT_EQ(indexed.palette[i].rgbReserved, 0) << c.name << " entry " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PcxPalette,
    testing::Values(PaletteCase{"version 5 with marker", 5, 12, true},
                    PaletteCase{"version 5 marker damaged", 5, 11, false},
                    PaletteCase{"version 3 is never sought", 3, 12, false}),
    [](const testing::TestParamInfo<PaletteCase>& info) { return std::to_string(info.index); });

// Three 8-bit planes are true colour. Each row holds the red plane, then green, then blue, and the
// reader must interleave them into R, G, B per pixel.
TEST(PcxReader, TrueColourInterleavesItsPlanesAndRefusesEightBits) {
  PcxLayout layout{.version = 5, .planes = 3, .bitsPerPlane = 8, .width = 3, .height = 2,
                   .bytesPerLine = 4};
  // Red, green and blue planes, each with one padding byte.
  const std::vector<Bytes> lines = {{10, 11, 12, 99, 20, 21, 22, 99, 30, 31, 32, 99},
                                    {40, 41, 42, 99, 50, 51, 52, 99, 60, 61, 62, 99}};
  const Bytes file = Build(layout, lines).bytes;
  const Decoded rgb = Decode(ZorvexReadPcx, file, 24);
  ASSERT_EQ(rgb.status, ZorvexStatusOk);
  EXPECT_EQ(rgb.Pixels(3), (Bytes{10, 20, 30, 11, 21, 31, 12, 22, 32,
                                  40, 50, 60, 41, 51, 61, 42, 52, 62}));

  const Decoded indexed = Decode(ZorvexReadPcx, file, 8);
  // An 8-bit indexed result cannot hold true colour, so the read is refused and the test expects
  // no pixels and zero sizes.
  EXPECT_EQ(indexed.status, ZorvexStatusUnsupportedDepth);
  EXPECT_EQ(indexed.pixels, nullptr);
  EXPECT_EQ(indexed.width, 0);
  EXPECT_EQ(indexed.height, 0);
}

// One run-decoding case. codes are the raw bytes after the header, and bytesPerLine may differ
// from width.
struct RunCase {
  const char* name;
  int width;
  int height;
  int bytesPerLine;
  Bytes codes;
  Bytes expected;  // indices, width x height
};

// Test names show the case, not its bytes.
void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

class PcxRuns : public testing::TestWithParam<RunCase> {};

TEST_P(PcxRuns, DecodeToIndices) {
  const RunCase& c = GetParam();
  // Version 3, so the data's end is never taken for an appended palette.
  PcxLayout layout{.version = 3, .planes = 1, .bitsPerPlane = 8, .width = c.width,
                   .height = c.height, .bytesPerLine = c.bytesPerLine};
  // The codes follow the header exactly, with no tail.
  Bytes file = Header(layout);
  file.insert(file.end(), c.codes.begin(), c.codes.end());
  const Decoded indexed = Decode(ZorvexReadPcx, file, 8);
  ASSERT_EQ(indexed.status, ZorvexStatusOk) << c.name;
  EXPECT_EQ(indexed.Pixels(1), c.expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PcxRuns,
    testing::Values(
        RunCase{"count 193 then 192 is one byte 192", 4, 1, 4, {0xC1, 0xC0, 1, 2, 3}, {192, 1, 2, 3}},
        RunCase{"a run is cut at the end of its scanline", 4, 2, 4, {0xC6, 7, 1, 2, 3, 4},
                {7, 7, 7, 7, 1, 2, 3, 4}},
        RunCase{"a count of zero writes nothing", 4, 1, 4, {0xC0, 9, 1, 0xC3, 2}, {1, 2, 2, 2}},
        RunCase{"padding bytes of a line are skipped", 3, 2, 4, {1, 2, 3, 9, 4, 5, 6, 9},
                {1, 2, 3, 4, 5, 6}},
        RunCase{"pixels past a short line are 0", 4, 2, 2, {1, 2, 3, 4}, {1, 2, 0, 0, 3, 4, 0, 0}},
        RunCase{"missing data reads as zero bytes", 4, 2, 4, {1, 0xC3, 5}, {1, 5, 5, 5, 0, 0, 0, 0}},
        RunCase{"a count at the very end has a zero value", 2, 1, 2, {0xC2}, {0, 0}}),
    [](const testing::TestParamInfo<RunCase>& info) { return std::to_string(info.index); });

TEST(PcxReader, RunsMayCrossPlanesWithinOneScanline) {
  PcxLayout layout{.version = 5, .planes = 3, .bitsPerPlane = 8, .width = 2, .height = 2,
                   .bytesPerLine = 2};
  // The file is the header plus the codes below, with no tail.
  Bytes file = Header(layout);
  // Row 0: one run over all six bytes; row 1: a run of 3 then literals.
  const Bytes codes = {0xC6, 5, 0xC3, 1, 2, 3, 4};
  file.insert(file.end(), codes.begin(), codes.end());
  const Decoded rgb = Decode(ZorvexReadPcx, file, 24);
  ASSERT_EQ(rgb.status, ZorvexStatusOk);
  EXPECT_EQ(rgb.Pixels(3), (Bytes{5, 5, 5, 5, 5, 5, 1, 1, 3, 1, 2, 4}));
}

// keep limits the file to that many bytes, and SIZE_MAX keeps it whole. offset and value are
// written before the cut.
struct HeaderCase {
  const char* name;
  std::size_t offset;
  BYTE value;
  std::size_t keep;  // bytes of the file kept
  ZorvexStatus status;
};

// Test names show the case, not its bytes.
void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.name; }

class PcxHeaderRejected : public testing::TestWithParam<HeaderCase> {};

TEST_P(PcxHeaderRejected, WithItsStatusAndNothingLeftAllocated) {
  const HeaderCase& c = GetParam();
  PcxLayout layout{.version = 5, .planes = 1, .bitsPerPlane = 8, .width = 4, .height = 2,
                   .bytesPerLine = 4};
  Bytes file = Build(layout, {{1, 2, 3, 4}, {5, 6, 7, 8}}).bytes;
  file[c.offset] = c.value;
  // The min lets SIZE_MAX mean the whole file.
  file.resize(std::min(file.size(), c.keep));
  auto source = testsupport::MemorySource(file);
  // The live block count and nesting are taken before the reads. Every refusal, at either depth,
  // must leave both unchanged.
  const SIZE_T blocks = GlobalLiveBlockCount();
  const std::int32_t nesting = ZorvexTestNesting();
  for (std::int32_t bits : {24, 8}) {
    std::int32_t width = -1;
    std::int32_t height = -1;
    RGBQUAD palette[256];
    EXPECT_EQ(ZorvexReadPcx(source.get(), &width, &height, bits, palette), nullptr) << c.name;
    EXPECT_EQ(ZorvexGetLastStatus(), c.status) << c.name << " at " << bits;
    EXPECT_EQ(GlobalLiveBlockCount(), blocks) << c.name;
    EXPECT_EQ(ZorvexTestNesting(), nesting) << c.name;
  }
}

// Versions 3 and 5 are read elsewhere in this file; here 4 and 1 are refused. A header kept to 69
// bytes ends before the bytes-per-line field at 66 and 67 is complete past the planes byte, and
// the cut test puts that limit at 70 bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, PcxHeaderRejected,
    testing::Values(
        HeaderCase{"version 4", 1, 4, SIZE_MAX, ZorvexStatusPcxHeader},
        HeaderCase{"version 1", 1, 1, SIZE_MAX, ZorvexStatusPcxHeader},
        HeaderCase{"manufacturer 11", 0, 11, SIZE_MAX, ZorvexStatusPcxHeader},
        HeaderCase{"header cut before its palette information", 0, 10, 69, ZorvexStatusPcxHeader},
        HeaderCase{"empty beyond the first byte", 0, 10, 1, ZorvexStatusPcxHeader},
        // Everything but the filler is there, so the header reads; the image data cannot be
        // reached in a block that ends first.
        HeaderCase{"no image data", 0, 10, 128, ZorvexStatusNoMemory},
        HeaderCase{"zero planes", 65, 0, SIZE_MAX, ZorvexStatusUnsupportedDepth},
        HeaderCase{"zero bits per plane", 3, 0, SIZE_MAX, ZorvexStatusUnsupportedDepth},
        HeaderCase{"two bits", 3, 2, SIZE_MAX, ZorvexStatusUnsupportedDepth},
        HeaderCase{"two 8-bit planes", 65, 2, SIZE_MAX, ZorvexStatusUnsupportedDepth},
        HeaderCase{"four 8-bit planes", 65, 4, SIZE_MAX, ZorvexStatusUnsupportedDepth},
        HeaderCase{"255 planes", 65, 255, SIZE_MAX, ZorvexStatusUnsupportedDepth}),
    [](const testing::TestParamInfo<HeaderCase>& info) { return std::to_string(info.index); });

// The layouts the reader accepts elsewhere are one plane of 1, 4 or 8 bits, four planes of 1 bit,
// and three planes of 8 bits. Every pair listed here must be refused.
TEST(PcxReader, OtherLayoutsOfFourOrEightBitsAreRejected) {
  // Zero planes with 17, 20 or 24 bits per plane once passed for one plane of 1, 4 or 8 bits.
  for (auto [planes, bitsPerPlane] : {std::pair{2, 4}, std::pair{8, 1}, std::pair{2, 1},
                                      std::pair{3, 1}, std::pair{4, 2}, std::pair{0, 17},
                                      std::pair{0, 20}, std::pair{0, 24}, std::pair{1, 24}}) {
    PcxLayout layout{.version = 5, .planes = static_cast<BYTE>(planes),
                     .bitsPerPlane = static_cast<BYTE>(bitsPerPlane), .width = 8, .height = 1,
                     .bytesPerLine = 8};
    // With zero planes the single scanline is empty, so the file is just the header.
    const Bytes file = Build(layout, {Bytes(8 * planes, 1)}).bytes;
    const Decoded rgb = Decode(ZorvexReadPcx, file, 24);
    EXPECT_EQ(rgb.status, ZorvexStatusUnsupportedDepth) << planes << "x" << bitsPerPlane;
    EXPECT_EQ(rgb.pixels, nullptr);
  }
}

TEST(PcxReader, ArgumentsAreCheckedBeforeAnythingIsRead) {
  PcxLayout layout{.version = 5, .planes = 1, .bitsPerPlane = 8, .width = 2, .height = 1,
                   .bytesPerLine = 2};
  const Bytes file = Build(layout, {{1, 2}}).bytes;
  auto source = testsupport::MemorySource(file);
  std::int32_t width = 0;
  std::int32_t height = 0;
  RGBQUAD palette[256];
  struct Case {
    const char* name;
    ZorvexSource source;
    std::int32_t* width;
    std::int32_t bits;
    RGBQUAD* palette;
    ZorvexStatus status;
  };
  // A zero-filled 4096-byte global block handed over as a source must give ZorvexStatusBadSource
  // rather than be read.
  testsupport::OwnedBlock notASource(static_cast<BYTE*>(GlobalAlloc(GPTR, 4096)));
  const Case cases[] = {
      {"bits 16", source.get(), &width, 16, palette, ZorvexStatusBadArgument},
      {"bits 1", source.get(), &width, 1, palette, ZorvexStatusBadArgument},
      {"8 bits without a palette", source.get(), &width, 8, nullptr, ZorvexStatusBadArgument},
      {"null source", nullptr, &width, 24, nullptr, ZorvexStatusBadArgument},
      {"null width", source.get(), nullptr, 24, nullptr, ZorvexStatusBadArgument},
      {"not a source", notASource.get(), &width, 24, nullptr, ZorvexStatusBadSource},
  };
  // At 24 bits a null palette is allowed, so in the last three cases only the source or width
  // argument is at fault.
  for (const Case& c : cases) {
    EXPECT_EQ(ZorvexReadPcx(c.source, c.width, &height, c.bits, c.palette), nullptr) << c.name;
    EXPECT_EQ(ZorvexGetLastStatus(), c.status) << c.name;
  }
  // Nothing was read: a good read still starts from the header.
  EXPECT_EQ(ZorvexCloseSource(source.release()), 0u);
}

TEST(PcxReader, CutFilesDecodeTheirTopRowsAndZeroTheRest) {
  const int width = 6;
  const int height = 5;
  PcxLayout layout{.version = 5, .planes = 3, .bitsPerPlane = 8, .width = width,
                   .height = height, .bytesPerLine = width};
  std::vector<Bytes> lines;
  for (int y = 0; y < height; ++y) {
    Bytes line;
    // Neighbouring bytes differ by 11 mod 190, so no two are equal and all stay below 0xC0. Every
    // byte is therefore coded as itself, each row's codes are 18 bytes long, and rowEnds[y] is 128
    // + 18 * (y + 1).
    for (int i = 0; i < width * 3; ++i) line.push_back(static_cast<BYTE>((y * 37 + i * 11) % 190));
    lines.push_back(line);
  }
  const PcxFile file = Build(layout, lines);
  const Decoded full = Decode(ZorvexReadPcx, file.bytes, 24);
  ASSERT_EQ(full.status, ZorvexStatusOk);
  const Bytes whole = full.Pixels(3);
  const std::size_t rowBytes = width * 3;

  for (std::size_t cut = 0; cut < file.bytes.size(); ++cut) {
    const Bytes part(file.bytes.begin(), file.bytes.begin() + cut);
    // Skips a cut of zero, since a memory source needs at least one byte.
    if (part.empty()) continue;  // a memory source needs one byte
    const Decoded got = Decode(ZorvexReadPcx, part, 24);
    // Below 70 bytes the header is incomplete. From 70 up to 128 it reads, but the data cannot be
    // reached, which is reported as no memory.
    if (cut < 70) {
      EXPECT_EQ(got.status, ZorvexStatusPcxHeader) << cut;
      EXPECT_EQ(got.pixels, nullptr) << cut;
      continue;
    }
    if (cut <= 128) {
      EXPECT_EQ(got.status, ZorvexStatusNoMemory) << cut;
      EXPECT_EQ(got.pixels, nullptr) << cut;
      continue;
    }
    ASSERT_EQ(got.status, ZorvexStatusOk) << cut;
    const Bytes pixels = got.Pixels(3);
    ASSERT_EQ(pixels.size(), whole.size());
    for (int y = 0; y < height; ++y) {
      const Bytes row(pixels.begin() + y * rowBytes, pixels.begin() + (y + 1) * rowBytes);
      // Rows that were partly cut are not checked; only whole rows and rows entirely past the cut
      // are.
      const std::size_t rowStart = y == 0 ? 128 : file.rowEnds[y - 1];
      if (file.rowEnds[y] <= cut) {
        EXPECT_EQ(row, Bytes(whole.begin() + y * rowBytes, whole.begin() + (y + 1) * rowBytes))
            << "cut " << cut << " row " << y;
      } else if (rowStart >= cut) {
        EXPECT_EQ(row, Bytes(rowBytes, 0)) << "cut " << cut << " row " << y;
      }
    }
  }
}

TEST(PcxReader, AFileSourceReadsLikeAMemorySource) {
  PcxLayout layout{.version = 5, .planes = 1, .bitsPerPlane = 4, .width = 3, .height = 2,
                   .bytesPerLine = 2, .colourMap = SixteenColours()};
  // 4-bit packed data in two bytes per line. The last pixel of row 1 is index 13.
  const Bytes file = Build(layout, {Pack({1, 2, 3}, 4, 2), Pack({15, 14, 13}, 4, 2)}).bytes;
  const Decoded fromMemory = Decode(ZorvexReadPcx, file, 24);
  ASSERT_EQ(fromMemory.status, ZorvexStatusOk);

  testsupport::TempFile temp("picture.pcx", file);
  testsupport::OwnedSource source(ZorvexOpenFileSource(temp.Path().c_str()));
  ASSERT_NE(source, nullptr);
  std::int32_t width = 0;
  std::int32_t height = 0;
  testsupport::OwnedBlock pixels(ZorvexReadPcx(source.get(), &width, &height, 24, nullptr));
  ASSERT_EQ(ZorvexGetLastStatus(), ZorvexStatusOk);
  ASSERT_NE(pixels, nullptr);
  EXPECT_EQ(Bytes(pixels.get(), pixels.get() + 18), fromMemory.Pixels(3));
  // Bytes 15 to 17 are pixel (2, 1), which must show map entry 13.
  EXPECT_EQ(Bytes(pixels.get() + 15, pixels.get() + 18), ColourOf(SixteenColours(), 13));
}

TEST(PcxReader, AStopRequestKeepsTheRowsReadSoFar) {
  PcxLayout layout{.version = 3, .planes = 1, .bitsPerPlane = 8, .width = 2, .height = 3,
                   .bytesPerLine = 2};
  const Bytes file = Build(layout, {{1, 2}, {3, 4}, {5, 6}}).bytes;
  // The hook stops the read after the first row: the status is Stopped, but the rows already read
  // are returned and the rest are zero.
  testsupport::ScopedProgressHook hook(testsupport::StopAtOnce);
  const Decoded indexed = Decode(ZorvexReadPcx, file, 8);
  EXPECT_EQ(indexed.status, ZorvexStatusStopped);
  ASSERT_NE(indexed.pixels, nullptr);
  EXPECT_EQ(indexed.Pixels(1), (Bytes{1, 2, 0, 0, 0, 0}));
}

TEST(PcxReader, TheDecoderRefusesARowAfterTheLast) {
  PcxLayout layout{.version = 3, .planes = 1, .bitsPerPlane = 8, .width = 2, .height = 2,
                   .bytesPerLine = 2};
  const Bytes file = Build(layout, {{1, 2}, {3, 4}}).bytes;
  zorvex::SourceRecord record{};
  ASSERT_TRUE(zorvex::OpenMemoryRecord(record, file.data(), static_cast<std::uint32_t>(file.size())));
  zorvex::SourceStream stream(record);
  zorvex::PcxDecoder decoder(stream);
  std::int32_t width = 0;
  std::int32_t height = 0;
  RGBQUAD palette[256];
  // Open fills width, height and the palette, after which ReadRow returns one row per call.
  ASSERT_TRUE(decoder.Open(true, palette, &width, &height));
  BYTE row[2];
  ASSERT_TRUE(decoder.ReadRow(row));
  ASSERT_TRUE(decoder.ReadRow(row));
  EXPECT_EQ(Bytes(row, row + 2), (Bytes{3, 4}));
  // A third call on a two-row image fails with ZorvexStatusNoMoreRows.
  EXPECT_FALSE(decoder.ReadRow(row));
  EXPECT_EQ(decoder.status, ZorvexStatusNoMoreRows);
  decoder.Close();
}

TEST(PcxReader, RowsPastTheEndOfTheDataAreWrittenUnlessTheCallerHoldsZeros) {
  PcxLayout layout{.version = 3, .planes = 1, .bitsPerPlane = 8, .width = 2, .height = 4,
                   .bytesPerLine = 2};
  Bytes file = Header(layout);
  // Only one of the 4 x 2 data bytes exists, so pixel (1, 0) and every later row have to come from
  // missing data.
  file.push_back(7);  // the only data byte
  zorvex::SourceRecord record{};
  ASSERT_TRUE(zorvex::OpenMemoryRecord(record, file.data(), static_cast<std::uint32_t>(file.size())));
  zorvex::SourceStream stream(record);
  zorvex::PcxDecoder decoder(stream);
  std::int32_t width = 0;
  std::int32_t height = 0;
  RGBQUAD palette[256];
  ASSERT_TRUE(decoder.Open(true, palette, &width, &height));
  BYTE row[2] = {0xAA, 0xAA};
  ASSERT_TRUE(decoder.ReadRow(row));
  EXPECT_EQ(Bytes(row, row + 2), (Bytes{7, 0}));
  for (int i = 0; i < 2; ++i) {
    row[0] = row[1] = 0xAA;
    ASSERT_TRUE(decoder.ReadRow(row));
    EXPECT_EQ(Bytes(row, row + 2), (Bytes{0, 0})) << "a dirty row is overwritten";
  }
  row[0] = row[1] = 0xAA;
  // The second argument says the row already holds zeros, so the decoder leaves it as it is.
  ASSERT_TRUE(decoder.ReadRow(row, true));
  EXPECT_EQ(Bytes(row, row + 2), (Bytes{0xAA, 0xAA})) << "a row said to hold zeros is left alone";
  decoder.Close();
}

TEST(PcxReader, HugeDeclaredSizesOnATinyFile) {
  // Too large for the library's block limit: refused before anything is allocated.
  PcxLayout huge{.version = 5, .planes = 3, .bitsPerPlane = 8, .width = 65535, .height = 65535,
                 .bytesPerLine = 65535};
  const SIZE_T blocks = GlobalLiveBlockCount();
  const Decoded refused = Decode(ZorvexReadPcx, Header(huge), 24);
  EXPECT_EQ(refused.status, ZorvexStatusNoMemory);
  EXPECT_EQ(refused.pixels, nullptr);
  EXPECT_EQ(refused.width, 65535);
  EXPECT_EQ(GlobalLiveBlockCount(), blocks);

  // Long declared scanlines with no data behind them: every row is colour 0.
  PcxLayout tall{.version = 5, .planes = 4, .bitsPerPlane = 1, .width = 1, .height = 65535,
                 .bytesPerLine = 65535, .colourMap = SixteenColours()};
  Bytes file = Header(tall);
  // 0xFF is a count of 63 with no value byte after it, so it decodes to zeros. Every later row has
  // no data either, and index 0 maps to entry 0 of the header map.
  file.push_back(0xFF);  // a count whose value is missing
  const Decoded zeros = Decode(ZorvexReadPcx, file, 24);
  ASSERT_EQ(zeros.status, ZorvexStatusOk);
  const Bytes pixels = zeros.Pixels(3);
  ASSERT_EQ(pixels.size(), 65535u * 3);
  const Bytes colour0 = ColourOf(SixteenColours(), 0);
  // Checks every 4099th row from 0 up to 61485, then the last row on the next line.
  for (std::size_t y = 0; y < 65535; y += 4099) {
    EXPECT_EQ(Bytes(pixels.begin() + y * 3, pixels.begin() + y * 3 + 3), colour0) << y;
  }
  EXPECT_EQ(Bytes(pixels.end() - 3, pixels.end()), colour0);
}

}  // namespace
