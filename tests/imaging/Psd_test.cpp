/*
 * Checks the PSD reader ZorvexReadPsd and its run-length decoder zorvex::DecodePackBits against
 * documents built in memory. PsdDoc describes a document field by field. Build turns it into
 * bytes: a header, three length-prefixed sections, a compression word, then either the raw planes
 * or a table of 16-bit row counts followed by PackRow output. Decode from the test support runs
 * the reader on those bytes at 8 or 24 bits. Parameterised suites cover each colour mode under
 * both compressions, the resource walk, and refused documents, which must return no pixels, leave
 * the live global block count unchanged and leave ZorvexTestNesting as it was.
 */
#include "ReaderTestSupport.h"
#include "imaging/readers/Psd.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using testsupport::Bytes;
using testsupport::Decode;
using testsupport::Decoded;
using testsupport::PutBe16;
using testsupport::PutBe32;
using testsupport::Rgb;

// The values are written unchanged as the document's compression word, and the two compression
// suites run once for each of them.
enum Compression : std::uint16_t { kRaw = 0, kRle = 1 };

// Fields follow the order in which Build writes them. The defaults give an 8-bit, three-channel
// document in mode 3, which the tests treat as RGB, with all three sections empty.
struct PsdDoc {
  std::uint16_t channels = 3;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint16_t depth = 8;
  std::uint16_t mode = 3;
  // Written verbatim after its own length; the indexed tests put a 768-byte table here.
  Bytes colourData{};
  Bytes resources{};
  Bytes layers{};
  std::uint16_t compression = kRaw;
  // One entry per channel: its rows one after another (packed bytes for bitmap documents).
  std::vector<Bytes> planes{};
};

// PackBits as a writer would make it: repeats for runs of two or more, literals otherwise.
Bytes PackRow(const Bytes& row) {
  // Scans the row once, emitting either a repeat (header byte plus one value) or a literal (header
  // byte plus the bytes), so each header covers at most 128 bytes.
  Bytes out;
  std::size_t i = 0;
  while (i < row.size()) {
    std::size_t run = 1;
    while (i + run < row.size() && run < 128 && row[i + run] == row[i]) ++run;
    if (run >= 2) {
      // The header is 1 - run as a signed byte: a run of 3 gives -2 (0xFE), and the 128 cap gives
      // -127 (0x81), so -128 is never written.
      out.push_back(static_cast<BYTE>(1 - static_cast<int>(run)));
      out.push_back(row[i]);
      i += run;
      continue;
    }
    std::size_t start = i;
    // A literal stops just before a byte that starts an equal pair, leaving that pair to the
    // repeat branch. For example, {255, 10, 10} packs to {0x00, 255, 0xFF, 10}.
    while (i < row.size() && i - start < 128 &&
           !(i + 1 < row.size() && row[i + 1] == row[i])) {
      ++i;
    }
    // The literal header holds its length minus one, so a single byte gets header 0.
    out.push_back(static_cast<BYTE>(i - start - 1));
    out.insert(out.end(), row.begin() + start, row.begin() + i);
  }
  return out;
}

Bytes Build(const PsdDoc& doc) {
  // The header opens with the signature, version 1 in bytes 4 and 5, and six zero bytes. Channels,
  // height, width, depth and mode follow, bringing the header to 26 bytes.
  Bytes file = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0};
  PutBe16(file, doc.channels);
  // Height is written before width, so a swapped pair in a test doc changes the shape the reader
  // sees.
  PutBe32(file, doc.height);
  PutBe32(file, doc.width);
  PutBe16(file, doc.depth);
  PutBe16(file, doc.mode);
  // Each section gets a 32-bit length prefix, so the colour data, resource and layer lengths sit
  // at offsets 26, 30 and 34 when the earlier sections are empty.
  for (const Bytes* section : {&doc.colourData, &doc.resources, &doc.layers}) {
    PutBe32(file, static_cast<std::uint32_t>(section->size()));
    file.insert(file.end(), section->begin(), section->end());
  }
  PutBe16(file, doc.compression);
  if (doc.compression == kRaw) {
    // Planes are appended back to back without any size check, so a raw document can be made short
    // on purpose by trimming its planes.
    for (const Bytes& plane : doc.planes) file.insert(file.end(), plane.begin(), plane.end());
    return file;
  }
  std::vector<Bytes> rows;
  for (const Bytes& plane : doc.planes) {
    // Each row's width is the plane size divided by the height: kRed holds 6 bytes over 2 rows, so
    // 3 bytes a row. The zero check avoids dividing by zero.
    const std::size_t rowBytes = doc.height == 0 ? 0 : plane.size() / doc.height;
    for (std::uint32_t y = 0; y < doc.height; ++y) {
      rows.push_back(PackRow(Bytes(plane.begin() + y * rowBytes, plane.begin() + (y + 1) * rowBytes)));
    }
  }
  // The counts for every row of every channel come first, channel by channel, and the packed data
  // follows. Rgb3x2 therefore has six counts at bytes 40 to 51 and its first packed row at byte
  // 52.
  for (const Bytes& row : rows) PutBe16(file, static_cast<std::uint32_t>(row.size()));
  for (const Bytes& row : rows) file.insert(file.end(), row.begin(), row.end());
  return file;
}

// A 3 x 2 RGB picture and an alpha plane that must not show.
const Bytes kRed = {255, 10, 10, 0, 7, 7};
const Bytes kGreen = {0, 20, 20, 0, 8, 8};
const Bytes kBlue = {0, 30, 31, 255, 9, 9};
const Bytes kAlpha = {1, 2, 3, 4, 5, 6};

// Builds pixel-major output: byte i of each plane in turn. It reads planes[0].size() entries from
// every plane, so planes must be non-empty and no shorter than the first.
Bytes Interleave(const std::vector<Bytes>& planes) {
  Bytes out;
  for (std::size_t i = 0; i < planes[0].size(); ++i) {
    for (const Bytes& plane : planes) out.push_back(plane[i]);
  }
  return out;
}

class PsdCompression : public testing::TestWithParam<Compression> {};

// The fourth channel holds alpha; at 24 bits only the first three planes may appear, interleaved.
TEST_P(PsdCompression, RgbWithAlphaGivesTheColourPlanesOnly) {
  const PsdDoc doc{.channels = 4, .width = 3, .height = 2, .mode = 3, .compression = GetParam(),
                   .planes = {kRed, kGreen, kBlue, kAlpha}};
  const Decoded got = Decode(ZorvexReadPsd, Build(doc), 24);
  ASSERT_EQ(got.status, ZorvexStatusOk);
  EXPECT_EQ(got.width, 3);
  EXPECT_EQ(got.height, 2);
  EXPECT_EQ(got.Pixels(3), Interleave({kRed, kGreen, kBlue}));
}

TEST_P(PsdCompression, IndexedAtEightAndTwentyFourBits) {
  // The colour data is three 256-byte planes: reds, then greens, then blues.
  Bytes table(768);
  for (int i = 0; i < 256; ++i) {
    table[i] = static_cast<BYTE>(i);
    table[256 + i] = static_cast<BYTE>(255 - i);
    // XOR with 0x33 keeps the blue entries from matching either the red or the green ones.
    table[512 + i] = static_cast<BYTE>(i ^ 0x33);
  }
  const Bytes indices = {0, 5, 5, 5, 200, 255};
  const PsdDoc doc{.channels = 1, .width = 3, .height = 2, .mode = 2, .colourData = table,
                   .compression = GetParam(), .planes = {indices}};
  const Bytes file = Build(doc);

  // At 8 bits the indices come back unchanged, and the palette comes from the colour data.
  const Decoded indexed = Decode(ZorvexReadPsd, file, 8);
  ASSERT_EQ(indexed.status, ZorvexStatusOk);
  EXPECT_EQ(indexed.Pixels(1), indices);
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(Rgb(indexed.palette[i]),
              (Bytes{static_cast<BYTE>(i), static_cast<BYTE>(255 - i), static_cast<BYTE>(i ^ 0x33)}))
        << i;
  }

  const Decoded rgb = Decode(ZorvexReadPsd, file, 24);
  ASSERT_EQ(rgb.status, ZorvexStatusOk);
  const Bytes pixels = rgb.Pixels(3);
  ASSERT_EQ(pixels.size(), 18u);
  for (std::size_t i = 0; i < indices.size(); ++i) {
    // At 24 bits each pixel must equal the palette entry its index picked in the 8-bit decode.
    EXPECT_EQ(Bytes(pixels.begin() + i * 3, pixels.begin() + i * 3 + 3), Rgb(indexed.palette[indices[i]]));
  }
}

TEST_P(PsdCompression, GreyscaleAtEightBitsHasAGreyRamp) {
  const Bytes levels = {0, 64, 128, 255};
  // The second channel is a constant 9 that must not reach the output.
  const PsdDoc doc{.channels = 2, .width = 2, .height = 2, .mode = 1, .compression = GetParam(),
                   .planes = {levels, {9, 9, 9, 9}}};
  const Decoded indexed = Decode(ZorvexReadPsd, Build(doc), 8);
  ASSERT_EQ(indexed.status, ZorvexStatusOk);
  EXPECT_EQ(indexed.Pixels(1), levels);
  // With no colour data, the greyscale palette is a ramp whose entry i is (i, i, i).
  for (int i = 0; i < 256; ++i) EXPECT_EQ(Rgb(indexed.palette[i]), Bytes(3, static_cast<BYTE>(i)));

  const Decoded rgb = Decode(ZorvexReadPsd, Build(doc), 24);
  ASSERT_EQ(rgb.status, ZorvexStatusOk);
  EXPECT_EQ(rgb.Pixels(3), Interleave({levels, levels, levels}));
}

TEST_P(PsdCompression, CmykInksBecomeRgb) {
  // No ink, k = 0, and mixed values.
  const PsdDoc doc{.channels = 4, .width = 4, .height = 1, .mode = 4, .compression = GetParam(),
                   .planes = {{255, 255, 128, 255}, {255, 255, 255, 0}, {255, 255, 0, 51},
                              {255, 0, 255, 128}}};
  const Decoded got = Decode(ZorvexReadPsd, Build(doc), 24);
  ASSERT_EQ(got.status, ZorvexStatusOk);
  // The expected bytes match each ink value times k divided by 255, rounded down. For the last
  // pixel, 255·128/255 = 128, 0, and 51·128/255 = 25.6, which gives 25.
  EXPECT_EQ(got.Pixels(3), (Bytes{255, 255, 255, 0, 0, 0, 128, 255, 0, 128, 0, 25}));
  // Four pixels at three bytes each come to 12 bytes, not the 16 a four-byte-per-pixel block would
  // take.
  EXPECT_EQ(GlobalSize(got.pixels.get()), 12u) << "the four-byte block is shrunk";
}

// The name generator gives the instances readable suffixes instead of 0 and 1.
INSTANTIATE_TEST_SUITE_P(RawAndRunLength, PsdCompression, testing::Values(kRaw, kRle),
                         [](const testing::TestParamInfo<Compression>& info) {
                           return info.param == kRaw ? std::string("raw") : std::string("rle");
                         });

TEST(PsdReader, BitmapIsOneBitPerPixelWithOneBlack) {
  // Width 10: two packed bytes a row; the padding bits are set and must not show.
  const std::vector<int> row0 = {1, 0, 0, 1, 1, 1, 0, 1, 0, 1};
  const std::vector<int> row1 = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1};
  auto pack = [](const std::vector<int>& bits) {
    Bytes out(2, 0);
    // Bits are packed most significant first. Row 0 becomes 0x9D and 0x40, and the padding then
    // raises the second byte to 0x7F.
    for (std::size_t x = 0; x < bits.size(); ++x) out[x / 8] |= static_cast<BYTE>(bits[x] << (7 - x % 8));
    // Sets the low six bits, which stand for the nonexistent pixels 10 to 15 of each row.
    out[1] |= 0x3F;
    return out;
  };
  Bytes plane = pack(row0);
  const Bytes second = pack(row1);
  plane.insert(plane.end(), second.begin(), second.end());
  const PsdDoc doc{.channels = 1, .width = 10, .height = 2, .depth = 1, .mode = 0,
                   .compression = kRle, .planes = {plane}};
  const Bytes file = Build(doc);

  const Decoded indexed = Decode(ZorvexReadPsd, file, 8);
  ASSERT_EQ(indexed.status, ZorvexStatusOk);
  Bytes expected;
  for (int v : row0) expected.push_back(static_cast<BYTE>(v));
  for (int v : row1) expected.push_back(static_cast<BYTE>(v));
  EXPECT_EQ(indexed.Pixels(1), expected);
  const RGBQUAD& white = indexed.palette[0];
  const RGBQUAD& black = indexed.palette[1];
  // The two palette entries are checked including rgbReserved: entry 0 is all 255 and entry 1 is
  // all 0.
  EXPECT_EQ((Bytes{white.rgbBlue, white.rgbGreen, white.rgbRed, white.rgbReserved}), Bytes(4, 255));
  EXPECT_EQ((Bytes{black.rgbBlue, black.rgbGreen, black.rgbRed, black.rgbReserved}), Bytes(4, 0));

  const Decoded rgb = Decode(ZorvexReadPsd, file, 24);
  ASSERT_EQ(rgb.status, ZorvexStatusOk);
  const Bytes pixels = rgb.Pixels(3);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // A set bit comes out as black (0, 0, 0) and a clear bit as white.
    EXPECT_EQ(Bytes(pixels.begin() + i * 3, pixels.begin() + i * 3 + 3), Bytes(3, expected[i] ? 0 : 255)) << i;
  }

  PsdDoc raw = doc;
  raw.compression = kRaw;
  // The same bitmap with raw compression is expected to be refused with ZorvexStatusPsdMode.
  EXPECT_EQ(Decode(ZorvexReadPsd, Build(raw), 24).status, ZorvexStatusPsdMode);
}

// Lays out one resource block: signature, 16-bit id, a length-prefixed name padded to an even
// size, a 32-bit data size, then the data padded to an even size.
Bytes ResourceBlock(std::uint16_t id, const std::string& name, const Bytes& data) {
  Bytes out = {'8', 'B', 'I', 'M'};
  PutBe16(out, id);
  out.push_back(static_cast<BYTE>(name.size()));
  out.insert(out.end(), name.begin(), name.end());
  // The length byte counts toward the padding: "ab" takes 3 bytes and gets one pad byte, while ""
  // takes 1 byte and gets one pad byte.
  if ((name.size() + 1) % 2 != 0) out.push_back(0);
  PutBe32(out, static_cast<std::uint32_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
  // The size field keeps the unpadded length, so {1, 2, 3} is recorded as 3 but followed by 4
  // bytes.
  if (data.size() % 2 != 0) out.push_back(0);
  return out;
}

// Concatenates the parts in order, for chaining resource blocks.
Bytes Join(const std::vector<Bytes>& parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

struct ResourceCase {
  const char* name;
  Bytes resources;
  // The status expected when an RGB document carries these resources.
  ZorvexStatus status;
};

// Test names show the case, not its bytes.
void PrintTo(const ResourceCase& c, std::ostream* os) { *os << c.name; }

class PsdResources : public testing::TestWithParam<ResourceCase> {};

TEST_P(PsdResources, AreWalkedAndPassed) {
  const ResourceCase& c = GetParam();
  // Only the resources vary; the image is the fixed 3 x 2 RGB picture with run-length rows.
  const PsdDoc doc{.channels = 3, .width = 3, .height = 2, .mode = 3, .resources = c.resources,
                   .compression = kRle, .planes = {kRed, kGreen, kBlue}};
  const Decoded got = Decode(ZorvexReadPsd, Build(doc), 24);
  EXPECT_EQ(got.status, c.status) << c.name;
  if (c.status == ZorvexStatusOk) {
    EXPECT_EQ(got.Pixels(3), Interleave({kRed, kGreen, kBlue})) << c.name;
  } else {
    // A refused document must hand back no pixel block.
    EXPECT_EQ(got.pixels, nullptr) << c.name;
  }
}

// The cut block still reads as Ok. A size of 0x80000000 has its top bit set and stops the walk, so
// the trailing "junk" is never read as a block. A foreign signature after a valid block, a name
// length of 4 with only 1 name byte, and a size with 2 of its 4 bytes all fail the read.
INSTANTIATE_TEST_SUITE_P(
    Cases, PsdResources,
    testing::Values(
        ResourceCase{"named block with odd sizes",
                     Join({ResourceBlock(0x0404, "ab", {1, 2, 3}), ResourceBlock(0x03ED, "", Bytes(16, 7)),
                           ResourceBlock(0x0422, "odd!", {})}),
                     ZorvexStatusOk},
        ResourceCase{"a block that runs past the section ends the walk",
                     [] {
                       // The size field says 8, but trimming leaves only 4 data bytes inside the
                       // section.
                       Bytes b = ResourceBlock(0x0404, "", Bytes(8, 1));
                       b.resize(b.size() - 4);
                       return b;
                     }(),
                     ZorvexStatusOk},
        ResourceCase{"a negative size ends the walk",
                     Join({ResourceBlock(1, "", {}), Bytes{'8', 'B', 'I', 'M', 0, 1, 0, 0, 0x80, 0, 0, 0},
                           Bytes{'j', 'u', 'n', 'k'}}),
                     ZorvexStatusOk},
        ResourceCase{"another signature", Join({ResourceBlock(1, "", {}), Bytes{'M', 'e', 'S', 'a', 0, 1, 0, 0, 0, 0, 0, 0}}),
                     ZorvexStatusReadFailed},
        ResourceCase{"a block header cut by the section's end", Bytes{'8', 'B', 'I', 'M', 0, 1, 4, 'n'},
                     ZorvexStatusReadFailed},
        ResourceCase{"a size cut by the section's end", Bytes{'8', 'B', 'I', 'M', 0, 1, 0, 0, 0, 0},
                     ZorvexStatusReadFailed}),
    [](const testing::TestParamInfo<ResourceCase>& info) { return std::to_string(info.index); });

TEST(PsdReader, ResourceBlocksAreTracedInDebugBuilds) {
  const PsdDoc doc{.channels = 3, .width = 3, .height = 2, .mode = 3,
                   .resources = Join({ResourceBlock(0x0404, "ab", {1, 2, 3}), ResourceBlock(0x03ED, "", Bytes(16, 7))}),
                   .compression = kRle, .planes = {kRed, kGreen, kBlue}};
  // Setting the variable turns on the trace. The value is cleared again before any assertion,
  // because a failed ASSERT returns early and would otherwise leave tracing on for later tests.
  setenv("PICTAVO_DEBUG", "1", 1);
  testing::internal::CaptureStderr();
  const Decoded got = Decode(ZorvexReadPsd, Build(doc), 24);
  const std::string trace = testing::internal::GetCapturedStderr();
  unsetenv("PICTAVO_DEBUG");
  ASSERT_EQ(got.status, ZorvexStatusOk);
#if defined(NDEBUG)
  EXPECT_EQ(trace.find("Found PSD ID"), std::string::npos) << "release builds trace nothing";
#else
  // The expected trace gives the id in lowercase hex without a prefix and the unpadded data length
  // in decimal.
  EXPECT_NE(trace.find("Found PSD ID 404. Len 3\n"), std::string::npos) << trace;
  EXPECT_NE(trace.find("Found PSD ID 3ed. Len 16\n"), std::string::npos) << trace;
#endif
}

struct RefusedCase {
  const char* name;
  Bytes file;
  // The bit depth passed to the reader.
  std::int32_t bits;
  ZorvexStatus status;
  // Whether the width output was already set, which shows that the header was parsed before the
  // refusal.
  bool sizeReported;
};

// Test names show the case, not its bytes.
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class PsdRefused : public testing::TestWithParam<RefusedCase> {};

TEST_P(PsdRefused, WithItsStatusAndNothingReturned) {
  const RefusedCase& c = GetParam();
  // Baselines taken before the call; a refusal must leave both the live block count and the
  // nesting value where they were.
  const SIZE_T blocks = GlobalLiveBlockCount();
  const std::int32_t nesting = ZorvexTestNesting();
  const Decoded got = Decode(ZorvexReadPsd, c.file, c.bits);
  EXPECT_EQ(got.status, c.status) << c.name;
  EXPECT_EQ(got.pixels, nullptr) << c.name;
  EXPECT_EQ(got.width != 0, c.sizeReported) << c.name;
  EXPECT_EQ(GlobalLiveBlockCount(), blocks) << c.name;
  EXPECT_EQ(ZorvexTestNesting(), nesting) << c.name;
}

// The base document for refused cases, run-length compressed unless told otherwise.
PsdDoc Rgb3x2(Compression compression = kRle) {
  return PsdDoc{.channels = 3, .width = 3, .height = 2, .mode = 3, .compression = compression,
                .planes = {kRed, kGreen, kBlue}};
}

template <typename Change>
Bytes Changed(PsdDoc doc, Change change) {
  change(doc);
  return Build(doc);
}

Bytes Truncated(Bytes file, std::size_t drop) {
  // drop must not exceed the file size, or the subtraction wraps around.
  file.resize(file.size() - drop);
  return file;
}

// The 16-bit case is refused before any size is reported, whereas the mode refusals report one.
// Lab and CMYK at 8 bits get ZorvexStatusUnsupportedDepth instead of a mode status. The count
// table would need 65535 × 60000 × 2 = 7,864,200,000 bytes. The 100000 × 100000 image needs
// 3·10^10 bytes at 24 bits.
INSTANTIATE_TEST_SUITE_P(
    Cases, PsdRefused,
    testing::Values(
        RefusedCase{"16 bits", Changed(Rgb3x2(), [](PsdDoc& d) { d.depth = 16; }), 24, ZorvexStatusPsdMode, false},
        RefusedCase{"Lab at 24", Changed(Rgb3x2(), [](PsdDoc& d) { d.mode = 9; }), 24, ZorvexStatusPsdMode, true},
        RefusedCase{"Lab at 8", Changed(Rgb3x2(), [](PsdDoc& d) { d.mode = 9; }), 8, ZorvexStatusUnsupportedDepth, true},
        RefusedCase{"multichannel at 24", Changed(Rgb3x2(), [](PsdDoc& d) { d.mode = 7; }), 24, ZorvexStatusPsdMode, true},
        RefusedCase{"RGB at 8", Build(Rgb3x2()), 8, ZorvexStatusUnsupportedDepth, true},
        RefusedCase{"CMYK at 8", Changed(Rgb3x2(), [](PsdDoc& d) { d.mode = 4; }), 8, ZorvexStatusUnsupportedDepth, true},
        RefusedCase{"version 2", [] { Bytes f = Build(Rgb3x2()); f[5] = 2; return f; }(), 24, ZorvexStatusNotPsd, false},
        RefusedCase{"another signature", [] { Bytes f = Build(Rgb3x2()); f[3] = 'X'; return f; }(), 24, ZorvexStatusNotPsd, false},
        RefusedCase{"three bytes", Bytes{'8', 'B', 'P'}, 24, ZorvexStatusNotPsd, false},
        RefusedCase{"truncated run-length document", Truncated(Build(Rgb3x2()), 3), 24, ZorvexStatusReadFailed, true},
        RefusedCase{"truncated raw document", Truncated(Build(Rgb3x2(kRaw)), 1), 24, ZorvexStatusReadFailed, true},
        RefusedCase{"compression 2", Changed(Rgb3x2(), [](PsdDoc& d) { d.compression = 2; }), 24, ZorvexStatusReadFailed, true},
        RefusedCase{"RGB with two channels", Changed(Rgb3x2(), [](PsdDoc& d) { d.channels = 2; d.planes.pop_back(); }), 24,
                    ZorvexStatusReadFailed, true},
        RefusedCase{"CMYK with three channels", Changed(Rgb3x2(), [](PsdDoc& d) { d.mode = 4; }), 24, ZorvexStatusReadFailed, true},
        RefusedCase{"greyscale with no channels", Changed(Rgb3x2(), [](PsdDoc& d) { d.mode = 1; d.channels = 0; }), 8,
                    ZorvexStatusReadFailed, true},
        RefusedCase{"a malformed run-length row",
                    [] {
                      // Header, three empty sections, compression and six counts come first;
                      // the first row's literal then asks for more bytes than the row holds.
                      Bytes f = Build(Rgb3x2());
                      // Byte 52 is the first packed byte of row 0. A header of 0x7F asks for a
                      // 128-byte literal, but the row holds 3 bytes.
                      f[26 + 12 + 2 + 6 * 2] = 0x7F;
                      return f;
                    }(),
                    24, ZorvexStatusReadFailed, true},
        RefusedCase{"layer section past the end",
                    [] {
                      Bytes f = Build(Rgb3x2());
                      // Byte 35 is the second byte of the layer section's length, so the length
                      // runs past the end of the file.
                      f[26 + 8 + 1] = 0xFF;
                      return f;
                    }(),
                    24, ZorvexStatusReadFailed, true},
        RefusedCase{"colour mode data past the end",
                    [] {
                      Bytes f = Build(Rgb3x2());
                      // Byte 26 is the top byte of the colour data length.
                      f[26] = 0x7F;
                      return f;
                    }(),
                    24, ZorvexStatusReadFailed, true},
        RefusedCase{"resources longer than the file",
                    [] {
                      Bytes f = Build(Rgb3x2());
                      // Byte 30 is the top byte of the resource section's length.
                      f[26 + 4] = 0xFF;
                      return f;
                    }(),
                    24, ZorvexStatusReadFailed, true},
        RefusedCase{"count table larger than the file",
                    Changed(Rgb3x2(), [](PsdDoc& d) { d.channels = 65535; d.height = 60000; d.width = 1; d.planes.clear(); }),
                    24, ZorvexStatusReadFailed, true},
        RefusedCase{"too large for one block",
                    Changed(Rgb3x2(), [](PsdDoc& d) { d.width = 100000; d.height = 100000; d.planes.clear(); }), 24,
                    ZorvexStatusNoMemory, true},
        RefusedCase{"width beyond 32 bits signed",
                    Changed(Rgb3x2(), [](PsdDoc& d) { d.width = 0x80000000u; d.height = 1; d.planes.clear(); }), 24,
                    ZorvexStatusNoMemory, true}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return std::to_string(info.index); });

struct PackBitsCase {
  const char* name;
  Bytes codes;
  // The number of output bytes the row should fill.
  std::size_t count;
  // The distance between written bytes, so one row can fill one channel of interleaved pixels.
  std::size_t stride;
  bool ok;
  Bytes expected;  // the output buffer afterwards, which starts as 0xEE bytes
};

// Test names show the case, not its bytes.
void PrintTo(const PackBitsCase& c, std::ostream* os) { *os << c.name; }

class PsdPackBits : public testing::TestWithParam<PackBitsCase> {};

TEST_P(PsdPackBits, DecodesWithinItsRow) {
  const PackBitsCase& c = GetParam();
  // Filling with 0xEE shows every byte the decoder did not write, including bytes beyond count.
  Bytes out(c.expected.size(), 0xEE);
  EXPECT_EQ(zorvex::DecodePackBits(c.codes.data(), c.codes.size(), out.data(), c.count, c.stride), c.ok)
      << c.name;
  EXPECT_EQ(out, c.expected) << c.name;
}

// 0xFE repeats its byte 3 times and 0x81 repeats it 128 times. A repeat or literal longer than
// count is cut short but still succeeds. Running out of codes early is not an error. A literal
// short of its bytes writes nothing, while the last case keeps the 1 it wrote before the repeat
// lacking its value fails.
INSTANTIATE_TEST_SUITE_P(
    Cases, PsdPackBits,
    testing::Values(
        PackBitsCase{"literal and repeat", {0x01, 7, 8, 0xFE, 9}, 5, 1, true, {7, 8, 9, 9, 9}},
        PackBitsCase{"-128 does nothing", {0x80, 0x00, 4, 0x80}, 1, 1, true, {4}},
        PackBitsCase{"repeat of 128", {0x81, 3}, 128, 1, true, Bytes(128, 3)},
        PackBitsCase{"excess of a repeat is dropped", {0xFD, 5}, 2, 1, true, {5, 5, 0xEE, 0xEE}},
        PackBitsCase{"excess of a literal is dropped", {0x03, 1, 2, 3, 4}, 2, 1, true, {1, 2, 0xEE}},
        PackBitsCase{"a short row leaves the rest", {0x00, 6}, 3, 1, true, {6, 0xEE, 0xEE}},
        PackBitsCase{"every third byte", {0xFE, 1, 0x00, 2}, 4, 3, true,
                     {1, 0xEE, 0xEE, 1, 0xEE, 0xEE, 1, 0xEE, 0xEE, 2, 0xEE, 0xEE}},
        PackBitsCase{"literal missing bytes", {0x02, 1, 2}, 3, 1, false, {0xEE, 0xEE, 0xEE}},
        PackBitsCase{"repeat missing its byte", {0x00, 1, 0xFF}, 3, 1, false, {1, 0xEE, 0xEE}}),
    [](const testing::TestParamInfo<PackBitsCase>& info) { return std::to_string(info.index); });

TEST(PsdReader, ColourModeDataOfAnotherLengthIsPassedOver) {
  const Bytes indices = {1, 2, 3, 4};
  // Lengths other than 768, one either side of it among them, are passed over and the grey ramp is
  // used instead, as palette entry 200 shows.
  for (std::size_t length : {std::size_t{10}, std::size_t{767}, std::size_t{769}}) {
    const PsdDoc doc{.channels = 1, .width = 2, .height = 2, .mode = 2,
                     .colourData = Bytes(length, 0x99), .compression = kRle, .planes = {indices}};
    const Decoded got = Decode(ZorvexReadPsd, Build(doc), 8);
    ASSERT_EQ(got.status, ZorvexStatusOk) << length;
    EXPECT_EQ(got.Pixels(1), indices) << length;
    EXPECT_EQ(Rgb(got.palette[200]), Bytes(3, 200)) << length;
  }
  // Duotone data is passed over too, with grey levels in its place.
  const PsdDoc duotone{.channels = 1, .width = 2, .height = 2, .mode = 8,
                       .colourData = Bytes(768, 0x99), .compression = kRaw, .planes = {indices}};
  // At 24 bits each duotone index comes out as an equal grey triple.
  const Decoded got = Decode(ZorvexReadPsd, Build(duotone), 24);
  ASSERT_EQ(got.status, ZorvexStatusOk);
  EXPECT_EQ(got.Pixels(3), Interleave({indices, indices, indices}));
}

TEST(PsdReader, ExcessOfARowIsDroppedAndTheNextRowIsIntact) {
  PsdDoc doc{.channels = 1, .width = 3, .height = 2, .mode = 1, .compression = kRle,
             .planes = {{1, 2, 3, 4, 5, 6}}};
  Bytes file = Build(doc);
  // Row 0 becomes a literal of five bytes in a row of three; its count grows to match.
  const std::size_t table = 26 + 12 + 2;
  // Header 0x04 asks for a five-byte literal, two bytes more than the three-pixel row.
  const Bytes row0 = {0x04, 1, 2, 3, 8, 9};
  const Bytes row1 = {0x02, 4, 5, 6};
  file.resize(table);
  PutBe16(file, static_cast<std::uint32_t>(row0.size()));
  PutBe16(file, static_cast<std::uint32_t>(row1.size()));
  file.insert(file.end(), row0.begin(), row0.end());
  file.insert(file.end(), row1.begin(), row1.end());
  const Decoded got = Decode(ZorvexReadPsd, file, 8);
  ASSERT_EQ(got.status, ZorvexStatusOk);
  // The extra 8 and 9 are dropped, and row 1 still decodes as 4, 5, 6.
  EXPECT_EQ(got.Pixels(1), (Bytes{1, 2, 3, 4, 5, 6}));
}

TEST(PsdReader, EveryCutOfADocumentFailsCleanly) {
  // The three documents are CMYK with alpha and a resource block, a run-length bitmap, and an
  // indexed raw document with a palette.
  const std::vector<Bytes> files = {
      Build(PsdDoc{.channels = 4, .width = 3, .height = 2, .mode = 4,
                   .resources = ResourceBlock(0x0404, "ab", {1, 2, 3}), .compression = kRle,
                   .planes = {kRed, kGreen, kBlue, kAlpha}}),
      Build(PsdDoc{.channels = 1, .width = 10, .height = 2, .depth = 1, .mode = 0,
                   .compression = kRle, .planes = {{0xF0, 0x00, 0x0F, 0xC0}}}),
      Build(PsdDoc{.channels = 1, .width = 3, .height = 2, .mode = 2, .colourData = Bytes(768, 5),
                   .compression = kRaw, .planes = {{1, 2, 3, 4, 5, 6}}})};
  for (const Bytes& file : files) {
    for (std::int32_t bits : {24, 8}) {
      const Decoded full = Decode(ZorvexReadPsd, file, bits);
      // Some pairings are refused even when whole, such as CMYK at 8 bits; for those only the
      // weaker checks apply.
      const bool readable = full.status == ZorvexStatusOk;
      // The baseline is taken after the full decode, whose pixels are still held, so each cut
      // decode must leave the count exactly where it is.
      const SIZE_T blocks = GlobalLiveBlockCount();
      // Each prefix from 1 byte up to one byte short of the full file is tried.
      for (std::size_t cut = 1; cut < file.size(); ++cut) {
        const Decoded got = Decode(ZorvexReadPsd, Bytes(file.begin(), file.begin() + cut), bits);
        EXPECT_NE(got.status, ZorvexStatusOk) << "cut " << cut << " at " << bits;
        EXPECT_EQ(got.pixels, nullptr) << cut;
        EXPECT_EQ(GlobalLiveBlockCount(), blocks) << cut;
        // Once the header is whole, the only failure a cut can cause is a short read.
        if (readable && cut >= 26) {
          EXPECT_EQ(got.status, ZorvexStatusReadFailed) << cut;
        }
      }
    }
  }
}

TEST(PsdReader, AStopRequestReturnsNothing) {
  // The hook asks for a stop at the first progress report.
  testsupport::ScopedProgressHook hook(testsupport::StopAtOnce);
  for (const PsdDoc& doc : {Rgb3x2(kRle), PsdDoc{.channels = 1, .width = 2, .height = 1, .mode = 1,
                                                  .compression = kRaw, .planes = {{1, 2}}}}) {
    const SIZE_T blocks = GlobalLiveBlockCount();
    const Decoded got = Decode(ZorvexReadPsd, Build(doc), 24);
    EXPECT_EQ(got.status, ZorvexStatusStopped);
    EXPECT_EQ(got.pixels, nullptr);
    EXPECT_EQ(GlobalLiveBlockCount(), blocks);
  }
}

TEST(PsdReader, ArgumentsAreChecked) {
  const Bytes file = Build(Rgb3x2());
  auto source = testsupport::MemorySource(file);
  std::int32_t width = 0;
  std::int32_t height = 0;
  // GPTR gives a zeroed block, which the reader must refuse as a source with ZorvexStatusBadSource
  // instead of ZorvexStatusBadArgument.
  testsupport::OwnedBlock notASource(static_cast<BYTE*>(GlobalAlloc(GPTR, 4096)));
  struct Case {
    const char* name;
    ZorvexSource source;
    std::int32_t* width;
    std::int32_t bits;
    ZorvexStatus status;
  } cases[] = {
      {"bits 16", source.get(), &width, 16, ZorvexStatusBadArgument},
      {"null source", nullptr, &width, 24, ZorvexStatusBadArgument},
      {"null width", source.get(), nullptr, 24, ZorvexStatusBadArgument},
      {"not a source", notASource.get(), &width, 24, ZorvexStatusBadSource},
  };
  for (const Case& c : cases) {
    // Each call must return no pixels and leave its status for ZorvexGetLastStatus.
    EXPECT_EQ(ZorvexReadPsd(c.source, c.width, &height, c.bits, nullptr), nullptr) << c.name;
    EXPECT_EQ(ZorvexGetLastStatus(), c.status) << c.name;
  }
  // release hands the source to ZorvexCloseSource, which must return 0 here.
  EXPECT_EQ(ZorvexCloseSource(source.release()), 0u) << "nothing was read";

  // The palette is asked for once the signature has been seen.
  const Decoded noPalette = [&] {
    Decoded d;
    auto s = testsupport::MemorySource(file);
    d.pixels.reset(ZorvexReadPsd(s.get(), &d.width, &d.height, 8, nullptr));
    d.status = ZorvexGetLastStatus();
    return d;
  }();
  EXPECT_EQ(noPalette.status, ZorvexStatusBadArgument);
  Bytes notPsd = file;
  notPsd[0] = 'X';
  auto s = testsupport::MemorySource(notPsd);
  // With a bad signature and a null palette the status is ZorvexStatusNotPsd, so the signature is
  // checked before the palette argument.
  EXPECT_EQ(ZorvexReadPsd(s.get(), &width, &height, 8, nullptr), nullptr);
  EXPECT_EQ(ZorvexGetLastStatus(), ZorvexStatusNotPsd);
}

}  // namespace
