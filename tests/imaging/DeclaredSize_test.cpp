// Small files that declare far larger pictures than their bytes can hold: the readers stop
// working where the data ends, leave the rows they never reached zero and say which rows
// are real, and keep their own working memory within what the file could fill.
#include "BmpBuilder.h"
#include "TestSupport.h"
#include "imaging/ZorvexTesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

using testsupport::MemorySource;
using testsupport::OwnedBlock;
using Bytes = std::vector<BYTE>;

void Be16(Bytes& out, unsigned value) {
  out.push_back(static_cast<BYTE>(value >> 8));
  out.push_back(static_cast<BYTE>(value));
}

void Segment(Bytes& out, BYTE marker, const Bytes& payload) {
  out.push_back(0xFF);
  out.push_back(marker);
  Be16(out, static_cast<unsigned>(payload.size() + 2));
  out.insert(out.end(), payload.begin(), payload.end());
}

// A JPEG of three 8-bit components (luma 2x2) whose Huffman tables hold one one-bit code
// each (DC difference 0, end of block), so that `dataBytes` zero bytes decode as flat grey
// blocks at two bits each, and then the file ends.
Bytes DeclaringJpeg(bool progressive, unsigned width, unsigned height, std::size_t dataBytes) {
  Bytes out = {0xFF, 0xD8};
  Bytes dqt = {0};
  dqt.insert(dqt.end(), 64, 1);
  Segment(out, 0xDB, dqt);
  Bytes oneCode = {1};
  oneCode.insert(oneCode.end(), 15, 0);
  Bytes dht = {0x00};
  dht.insert(dht.end(), oneCode.begin(), oneCode.end());
  dht.push_back(0x00);
  dht.push_back(0x10);
  dht.insert(dht.end(), oneCode.begin(), oneCode.end());
  dht.push_back(0x00);
  Segment(out, 0xC4, dht);
  Bytes frame = {8};
  Be16(frame, height);
  Be16(frame, width);
  frame.insert(frame.end(), {3, 1, 0x22, 0, 2, 0x11, 0, 3, 0x11, 0});
  Segment(out, progressive ? 0xC2 : 0xC0, frame);
  const BYTE scanEnd = progressive ? 0 : 63;
  Segment(out, 0xDA, Bytes{3, 1, 0x00, 2, 0x00, 3, 0x00, 0, scanEnd, 0});
  out.insert(out.end(), dataBytes, 0);
  return out;
}

struct Decoded {
  OwnedBlock pixels;
  std::int32_t width = -1;
  std::int32_t height = -1;
  ZorvexStatus status = -1;
  std::int32_t filledTop = -1;
  std::int32_t filledBottom = -1;
  int rowsReported = 0;  // progress reports made while decoding, one per row decoded
};

int g_progressCalls = 0;
std::int32_t CountProgress(std::int32_t, std::int32_t, std::uint32_t) {
  ++g_progressCalls;
  return 1;
}

using Reader = BYTE* (*)(ZorvexSource, std::int32_t*, std::int32_t*);

Decoded Decode(const Bytes& file, Reader read) {
  auto source = MemorySource(file);
  EXPECT_NE(source, nullptr);
  Decoded d;
  g_progressCalls = 0;
  ZorvexTestSetProgressHook(CountProgress, 0);
  d.pixels.reset(read(source.get(), &d.width, &d.height));
  d.status = ZorvexGetLastStatus();
  ZorvexTestSetProgressHook(nullptr, 0);
  d.rowsReported = g_progressCalls;
  ZorvexGetLastFilledRows(&d.filledTop, &d.filledBottom);
  return d;
}

BYTE* ReadJpeg24(ZorvexSource s, std::int32_t* w, std::int32_t* h) { return ZorvexReadJpeg(s, w, h, 24); }
BYTE* ReadJpeg8(ZorvexSource s, std::int32_t* w, std::int32_t* h) { return ZorvexReadJpeg(s, w, h, 8); }
BYTE* ReadBmp24(ZorvexSource s, std::int32_t* w, std::int32_t* h) { return ZorvexReadBmp(s, w, h, 24, nullptr); }
BYTE* ReadPcx24(ZorvexSource s, std::int32_t* w, std::int32_t* h) { return ZorvexReadPcx(s, w, h, 24, nullptr); }

// True when every byte of rows [from, to) is zero.
bool RowsAreZero(const Decoded& d, int bytesPerPixel, std::int32_t from, std::int32_t to) {
  const std::size_t row = static_cast<std::size_t>(d.width) * bytesPerPixel;
  const BYTE* begin = d.pixels.get() + static_cast<std::size_t>(from) * row;
  const BYTE* end = d.pixels.get() + static_cast<std::size_t>(to) * row;
  return std::all_of(begin, end, [](BYTE b) { return b == 0; });
}

// A single-scan JPEG is decoded row by row as its data arrives: once the data ends the rows
// below are not decoded but left zero, with the cut-file status (success) and the real rows
// named.
TEST(DeclaredSize, JpegDecodingStopsWhereTheDataEnds) {
  const Bytes file = DeclaringJpeg(false, 4000, 3000, 1000);
  for (const auto& [bits, read] : {std::pair<int, Reader>{3, ReadJpeg24}, std::pair<int, Reader>{1, ReadJpeg8}}) {
    SCOPED_TRACE(bits);
    const Decoded d = Decode(file, read);
    ASSERT_NE(d.pixels, nullptr);
    EXPECT_EQ(d.status, ZorvexStatusOk);
    EXPECT_EQ(d.width, 4000);
    EXPECT_EQ(d.height, 3000);
    // 1000 bytes hold 4000 blocks: under three rows of 16-row blocks, and a few more rows
    // of blocks may still take part in the rows decoded.
    EXPECT_EQ(d.filledTop, 0);
    EXPECT_GE(d.filledBottom, 3 * 16);
    EXPECT_LE(d.filledBottom, 8 * 16);
    EXPECT_LE(d.rowsReported, d.filledBottom);
    // The rows the data reached are the decoder's flat grey; the rest were never touched.
    const BYTE* first = d.pixels.get();
    EXPECT_TRUE(std::all_of(first, first + 4000 * bits, [](BYTE b) { return b == 128; }));
    EXPECT_TRUE(RowsAreZero(d, bits, d.filledBottom, d.height));
  }
}

BYTE* ReadJpegEighth(ZorvexSource s, std::int32_t* w, std::int32_t* h) {
  return ZorvexReadJpegCovering(s, w, h, 24, 1, 1);
}

// Decoded at 1/8, the same cut file names its real rows in rows of the reduced picture.
TEST(DeclaredSize, ReducedJpegDecodingNamesTheReducedRows) {
  const Decoded d = Decode(DeclaringJpeg(false, 4000, 3000, 1000), ReadJpegEighth);
  ASSERT_NE(d.pixels, nullptr);
  EXPECT_EQ(d.status, ZorvexStatusOk);
  EXPECT_EQ(d.width, 500);
  EXPECT_EQ(d.height, 375);
  EXPECT_EQ(d.filledTop, 0);
  EXPECT_GE(d.filledBottom, 3 * 2);
  EXPECT_LE(d.filledBottom, 8 * 2);
  const BYTE* first = d.pixels.get();
  EXPECT_TRUE(std::all_of(first, first + 500 * 3, [](BYTE b) { return b == 128; }));
  EXPECT_TRUE(RowsAreZero(d, 3, d.filledBottom, d.height));
}

// Progressive files are read whole before their first row, into coefficient buffers for the
// whole picture. A few hundred bytes cannot fill 192 MB of them: decompression is refused at
// its start, as a decoder error, instead of allocating and walking them.
TEST(DeclaredSize, JpegCoefficientMemoryIsBoundedByTheFileSize) {
  const Decoded d = Decode(DeclaringJpeg(true, 8000, 8000, 600), ReadJpeg24);
  EXPECT_EQ(d.pixels, nullptr);
  EXPECT_EQ(d.status, ZorvexStatusJpegError);
  EXPECT_EQ(d.width, 0);
  EXPECT_EQ(d.height, 0);

  // The same picture small enough for the file still opens.
  const Decoded small = Decode(DeclaringJpeg(true, 400, 300, 600), ReadJpeg24);
  ASSERT_NE(small.pixels, nullptr);
  EXPECT_EQ(small.status, ZorvexStatusOk);
  EXPECT_EQ(small.filledTop, 0);
  EXPECT_GE(small.filledBottom, 300);
}

// A cut run-length bitmap gives the background only to the rows down to the last one its
// stream wrote into; the rows above stay zero and are named as not filled, with the cut-file
// status 3.
TEST(DeclaredSize, CutRunLengthBitmapLeavesUnreachedRowsZero) {
  testsupport::BmpSpec spec;
  spec.width = 3000;
  spec.height = 2000;
  spec.bitCount = 8;
  spec.compression = 1;
  spec.table = {0x204080, 0xFFFFFF};
  spec.coloursUsed = 2;
  // Ten rows: a run of five white pixels, then end of line.
  for (int i = 0; i < 10; ++i) spec.rawPixels.insert(spec.rawPixels.end(), {5, 1, 0, 0});
  const Decoded d = Decode(testsupport::BuildBmp(spec), ReadBmp24);
  ASSERT_NE(d.pixels, nullptr);
  EXPECT_EQ(d.status, ZorvexStatusReadFailed);
  EXPECT_EQ(d.filledTop, 2000 - 10);
  EXPECT_EQ(d.filledBottom, 2000);
  EXPECT_TRUE(RowsAreZero(d, 3, 0, d.filledTop));
  const BYTE* bottom = d.pixels.get() + static_cast<std::size_t>(1999) * 3000 * 3;
  EXPECT_EQ(Bytes(bottom, bottom + 6), (Bytes{255, 255, 255, 255, 255, 255}));
  EXPECT_EQ(Bytes(bottom + 15, bottom + 18), (Bytes{0x20, 0x40, 0x80}));
  const BYTE* reached = d.pixels.get() + static_cast<std::size_t>(d.filledTop) * 3000 * 3;
  EXPECT_EQ(Bytes(reached, reached + 3), (Bytes{255, 255, 255}));
  EXPECT_EQ(Bytes(reached + 3 * 2999, reached + 3 * 3000), (Bytes{0x20, 0x40, 0x80}));
}

// Uncompressed bitmaps, bottom-up and top-down, name the rows a short file gave.
TEST(DeclaredSize, CutBitmapNamesTheRowsItGave) {
  for (const std::int32_t height : {1000, -1000}) {
    SCOPED_TRACE(height);
    testsupport::BmpSpec spec;
    spec.width = 100;
    spec.height = height;
    spec.rows.assign(7, Bytes(300, 0x55));
    const Decoded d = Decode(testsupport::BuildBmp(spec), ReadBmp24);
    ASSERT_NE(d.pixels, nullptr);
    EXPECT_EQ(d.status, ZorvexStatusReadFailed);
    EXPECT_EQ(d.filledBottom - d.filledTop, 7);
    EXPECT_EQ(d.filledTop, height > 0 ? 993 : 0);
    EXPECT_TRUE(RowsAreZero(d, 3, height > 0 ? 0 : 7, height > 0 ? 993 : 1000));
  }
}

// A cut PCX file decodes zero bytes past its end; when they make black rows those rows are
// named as not filled.
TEST(DeclaredSize, CutPcxNamesTheRowsItGave) {
  Bytes file(128, 0);
  file[0] = 10;
  file[1] = 5;
  file[2] = 1;
  file[3] = 8;
  const unsigned width = 200;
  const unsigned height = 3000;
  file[8] = static_cast<BYTE>((width - 1) & 0xFF);
  file[9] = static_cast<BYTE>((width - 1) >> 8);
  file[10] = static_cast<BYTE>((height - 1) & 0xFF);
  file[11] = static_cast<BYTE>((height - 1) >> 8);
  file[65] = 3;
  file[66] = static_cast<BYTE>(width);
  file[67] = 0;
  // Two whole scanlines of three planes: runs of 50 bytes of 0x77.
  for (int i = 0; i < 2 * 3 * 4; ++i) file.insert(file.end(), {0xC0 | 50, 0x77});
  const Decoded d = Decode(file, ReadPcx24);
  ASSERT_NE(d.pixels, nullptr);
  EXPECT_EQ(d.status, ZorvexStatusOk);
  EXPECT_EQ(d.filledTop, 0);
  // The third row is where the data ran out; the rows after it are filler only.
  EXPECT_EQ(d.filledBottom, 3);
  EXPECT_EQ(d.pixels.get()[0], 0x77);
  EXPECT_TRUE(RowsAreZero(d, 3, 2, 3000));
}

// A whole picture names all its rows.
TEST(DeclaredSize, WholePictureNamesEveryRow) {
  testsupport::BmpSpec spec;
  spec.width = 4;
  spec.height = 3;
  spec.rows.assign(3, Bytes(12, 0x10));
  const Decoded d = Decode(testsupport::BuildBmp(spec), ReadBmp24);
  ASSERT_NE(d.pixels, nullptr);
  EXPECT_EQ(d.status, ZorvexStatusOk);
  EXPECT_EQ(d.filledTop, 0);
  EXPECT_GE(d.filledBottom, 3);
}

}  // namespace
