/*
 * Builds TGA files in memory and checks what ZorvexReadTga returns for them. Each file comes from
 * Build, which turns a TgaLayout into an 18-byte header followed by the id, the colour map and the
 * pixel data. Decode then reads the file at 24 bits (red, green, blue) or at 8 bits (indices plus
 * a palette). The cases cover row order, pixel depths, colour maps, run-length packets, refused
 * headers, cut files, stop requests, the start position and argument checks. The failure tests
 * also compare GlobalLiveBlockCount and ZorvexTestNesting before and after each call, to show that
 * a refused read keeps no block and no nesting.
 */
#include "ReaderTestSupport.h"

#include <gtest/gtest.h>

#include <ostream>

#include <string>
#include <vector>

namespace {

using testsupport::Bytes;
using testsupport::Decode;
using testsupport::Decoded;
using testsupport::Rgb;

// The defaults give an uncompressed true-colour file (type 2) of 24 bits, stored bottom-up, with
// no id and no map. Each field is written into the header as it is, so a test can build headers
// the reader must refuse.
struct TgaLayout {
  BYTE imageType = 2;
  BYTE pixelBits = 24;
  int width = 0;
  int height = 0;
  bool topDown = false;
  Bytes id{};
  // Colour map: present when entryBits is non-zero.
  BYTE entryBits = 0;
  int firstIndex = 0;
  int mapLength = 0;
  Bytes mapEntries{};
};

// Fields go in at their TGA offsets. Offset 0 is the id length. Offset 1 is the map type, 1 only
// when entryBits is set. Offsets 3 to 7 hold the map start, length and entry size, and offsets 12
// to 15 hold width and height, each 16 bits little-endian. Offset 16 is the depth and offset 17
// the descriptor. mapEntries is appended as given and is never checked against mapLength times
// entryBits, so the caller must supply matching bytes.
Bytes Build(const TgaLayout& layout, const Bytes& data) {
  Bytes file(18, 0);
  file[0] = static_cast<BYTE>(layout.id.size());
  file[1] = layout.entryBits != 0 ? 1 : 0;
  file[2] = layout.imageType;
  testsupport::PutLe16(file, 3, layout.firstIndex);
  testsupport::PutLe16(file, 5, layout.mapLength);
  file[7] = layout.entryBits;
  testsupport::PutLe16(file, 8, 3);  // origin, not used
  testsupport::PutLe16(file, 10, 4);
  testsupport::PutLe16(file, 12, layout.width);
  testsupport::PutLe16(file, 14, layout.height);
  file[16] = layout.pixelBits;
  // 0x20 in the descriptor is the top-to-bottom flag, so 0x28 stores the top row first and 0x08
  // stores the bottom row first.
  file[17] = layout.topDown ? 0x28 : 0x08;  // with 8 alpha bits, which are not used
  file.insert(file.end(), layout.id.begin(), layout.id.end());
  file.insert(file.end(), layout.mapEntries.begin(), layout.mapEntries.end());
  file.insert(file.end(), data.begin(), data.end());
  return file;
}

// A 3 x 2 picture, top row first, as red, green, blue.
const Bytes kPicture = {255, 0, 0, 0, 255, 0, 0, 0, 255,
                        10, 20, 30, 40, 50, 60, 70, 80, 90};

// The picture as stored 24-bit pixels (blue, green, red), in the given row order.
Bytes Stored24(bool topDown) {
  // Each pixel is reversed into blue, green, red. Red 255,0,0 is stored as 0,0,255.
  Bytes rows[2];
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) {
      const BYTE* p = &kPicture[(y * 3 + x) * 3];
      rows[y].insert(rows[y].end(), {p[2], p[1], p[0]});
    }
  }
  // Bottom-up files store rows[1] (the lower row) first and rows[0] after it.
  Bytes out = topDown ? rows[0] : rows[1];
  const Bytes& second = topDown ? rows[1] : rows[0];
  out.insert(out.end(), second.begin(), second.end());
  return out;
}

TEST(TgaReader, BottomUpAndTopDownGiveTheSamePicture) {
  // The bottom-up file also carries a 2-byte id, so its pixels only come out right if the reader
  // skips the id field.
  const Bytes bottomUp = Build({.width = 3, .height = 2, .topDown = false, .id = {'h', 'i'}},
                               Stored24(false));
  const Bytes topDown = Build({.width = 3, .height = 2, .topDown = true}, Stored24(true));
  const Decoded a = Decode(ZorvexReadTga, bottomUp, 24);
  const Decoded b = Decode(ZorvexReadTga, topDown, 24);
  ASSERT_EQ(a.status, ZorvexStatusOk);
  ASSERT_EQ(b.status, ZorvexStatusOk);
  EXPECT_EQ(a.width, 3);
  EXPECT_EQ(a.height, 2);
  EXPECT_EQ(a.Pixels(3), kPicture);
  EXPECT_EQ(b.Pixels(3), kPicture);
}

struct ValueCase {
  const char* name;
  TgaLayout layout;
  Bytes data;
  Bytes expected;  // red, green, blue at 24 bits
};

// Test names show the case, not its bytes.
void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.name; }

class TgaValues : public testing::TestWithParam<ValueCase> {};

// The header is built from c.layout with c.data as the pixels, and the output is compared in red,
// green, blue order with the top row first.
TEST_P(TgaValues, ReadAtTwentyFourBits) {
  const ValueCase& c = GetParam();
  const Decoded got = Decode(ZorvexReadTga, Build(c.layout, c.data), 24);
  ASSERT_EQ(got.status, ZorvexStatusOk) << c.name;
  EXPECT_EQ(got.Pixels(3), c.expected) << c.name;
}

// Index-based names are used because gtest parameter names may hold only letters, digits and
// underscores. 16-bit pixels hold 5 bits per channel, and the tests expect each to be shifted left
// by 3. For 0x7C00, red is 31, giving 248. For 15-bit 0x0421, red, green and blue are each 1,
// giving 8, 8, 8. In a run-length header with bit 7 set, the low bits plus 1 give a run. 0x82
// repeats one pixel 3 times, which fills a 2-wide row and starts the next. 0x02 is a raw packet of
// 3 pixels.
INSTANTIATE_TEST_SUITE_P(
    Cases, TgaValues,
    testing::Values(
        ValueCase{"16-bit 0x7C00 is red", {.pixelBits = 16, .width = 1, .height = 1}, {0x00, 0x7C},
                  {248, 0, 0}},
        ValueCase{"16-bit bit 15 is not used", {.pixelBits = 16, .width = 1, .height = 1},
                  {0x00, 0xFC}, {248, 0, 0}},
        ValueCase{"16-bit green and blue", {.pixelBits = 16, .width = 2, .height = 1},
                  {0xE0, 0x03, 0x1F, 0x80}, {0, 248, 0, 0, 0, 248}},
        ValueCase{"15-bit like 16-bit", {.pixelBits = 15, .width = 1, .height = 1}, {0x21, 0x04},
                  {8, 8, 8}},
        ValueCase{"32-bit drops alpha", {.pixelBits = 32, .width = 2, .height = 1},
                  {1, 2, 3, 0x80, 4, 5, 6, 0xFF}, {3, 2, 1, 6, 5, 4}},
        ValueCase{"greyscale", {.imageType = 3, .pixelBits = 8, .width = 3, .height = 1},
                  {0, 128, 255}, {0, 0, 0, 128, 128, 128, 255, 255, 255}},
        ValueCase{"mapped without a map is grey", {.imageType = 1, .pixelBits = 8, .width = 2, .height = 1},
                  {7, 200}, {7, 7, 7, 200, 200, 200}},
        ValueCase{"a map before true colour is skipped",
                  {.imageType = 2, .pixelBits = 24, .width = 1, .height = 1, .entryBits = 24,
                   .mapLength = 2, .mapEntries = {9, 9, 9, 9, 9, 9}},
                  {1, 2, 3}, {3, 2, 1}},
        ValueCase{"a packet runs on into the next row",
                  {.imageType = 10, .pixelBits = 24, .width = 2, .height = 2, .topDown = true},
                  {0x82, 1, 2, 3, 0x00, 4, 5, 6}, {3, 2, 1, 3, 2, 1, 3, 2, 1, 6, 5, 4}},
        ValueCase{"raw packets run on too",
                  {.imageType = 10, .pixelBits = 16, .width = 1, .height = 3, .topDown = true},
                  {0x02, 0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00}, {248, 0, 0, 0, 248, 0, 0, 0, 248}},
        ValueCase{"run-length greyscale reads at 24 bits",
                  {.imageType = 11, .pixelBits = 8, .width = 3, .height = 1},
                  {0x81, 50, 0x00, 60}, {50, 50, 50, 50, 50, 50, 60, 60, 60}},
        ValueCase{"mapped 16-bit entries",
                  {.imageType = 1, .pixelBits = 8, .width = 2, .height = 1, .entryBits = 16,
                   .firstIndex = 0, .mapLength = 2, .mapEntries = {0x00, 0x7C, 0x1F, 0x00}},
                  {1, 0}, {0, 0, 248, 248, 0, 0}}),
    [](const testing::TestParamInfo<ValueCase>& info) { return std::to_string(info.index); });

// At 24 bits the pixels resolve through map entries 2 to 4. The stored rows (4,2) bottom and (3,3)
// top come out top first as entries 3, 3, 4, 2. At 8 bits the indices stay as the file gives them,
// and each entry lands at its own file index in the palette, not shifted down by firstIndex.
TEST(TgaReader, ColourMappedWithTwentyFourBitEntries) {
  // Entries 2, 3 and 4 (blue, green, red each); pixels index them, bottom-up.
  TgaLayout layout{.imageType = 1, .pixelBits = 8, .width = 2, .height = 2, .entryBits = 24,
                   .firstIndex = 2, .mapLength = 3,
                   .mapEntries = {30, 20, 10, 60, 50, 40, 90, 80, 70}};
  const Bytes file = Build(layout, {4, 2, 3, 3});

  const Decoded rgb = Decode(ZorvexReadTga, file, 24);
  ASSERT_EQ(rgb.status, ZorvexStatusOk);
  // Entry 3 is stored as 60,50,40, which becomes 40,50,60 in red, green, blue. Entry 4 is 70,80,90
  // and entry 2 is 10,20,30.
  EXPECT_EQ(rgb.Pixels(3), (Bytes{40, 50, 60, 40, 50, 60, 70, 80, 90, 10, 20, 30}));

  const Decoded indexed = Decode(ZorvexReadTga, file, 8);
  ASSERT_EQ(indexed.status, ZorvexStatusOk);
  EXPECT_EQ(indexed.Pixels(1), (Bytes{3, 3, 4, 2}));
  EXPECT_EQ(Rgb(indexed.palette[2]), (Bytes{10, 20, 30}));
  EXPECT_EQ(Rgb(indexed.palette[3]), (Bytes{40, 50, 60}));
  EXPECT_EQ(Rgb(indexed.palette[4]), (Bytes{70, 80, 90}));
  // Entries the map does not give, and every fourth byte, are left as they were.
  EXPECT_EQ(indexed.palette[1].rgbRed, 0xEE);
  EXPECT_EQ(indexed.palette[5].rgbBlue, 0xEE);
  EXPECT_EQ(indexed.palette[3].rgbReserved, 0xEE);
}

TEST(TgaReader, GreyscaleAtEightBitsHasAGreyRamp) {
  // Greyscale at 8 bits passes each grey value through as its own index.
  const Bytes file = Build({.imageType = 3, .pixelBits = 8, .width = 3, .height = 1}, {0, 9, 255});
  const Decoded indexed = Decode(ZorvexReadTga, file, 8);
  ASSERT_EQ(indexed.status, ZorvexStatusOk);
  EXPECT_EQ(indexed.Pixels(1), (Bytes{0, 9, 255}));
  for (int i = 0; i < 256; ++i) EXPECT_EQ(Rgb(indexed.palette[i]), Bytes(3, static_cast<BYTE>(i))) << i;

  // Type 9 is run-length colour-mapped. The packet 0x82 repeats index 0 three times, and the one
  // map entry stored as 1,2,3 gives palette[0] as 3,2,1.
  const Decoded runs = Decode(
      ZorvexReadTga, Build({.imageType = 9, .pixelBits = 8, .width = 3, .height = 1, .entryBits = 24,
                            .mapLength = 1, .mapEntries = {1, 2, 3}},
                           {0x82, 0}),
      8);
  ASSERT_EQ(runs.status, ZorvexStatusOk);
  EXPECT_EQ(runs.Pixels(1), Bytes(3, 0));
  EXPECT_EQ(Rgb(runs.palette[0]), (Bytes{3, 2, 1}));
}

TEST(TgaReader, MapEntriesPastTheTableAreSkippedAndIndicesWithoutAnEntryAreBlack) {
  // Entries 254..257: the last two have no place in a 256-entry table but are still read, so
  // the pixels after the map are found where they are.
  TgaLayout layout{.imageType = 1, .pixelBits = 16, .width = 3, .height = 1, .entryBits = 24,
                   .firstIndex = 254, .mapLength = 4,
                   .mapEntries = {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4}};
  // The 16-bit pixels are 254, 255 and 256. Entry 256 is read from the file but has no palette
  // slot, so pixel 256 comes out black.
  const Bytes file = Build(layout, {0xFE, 0x00, 0xFF, 0x00, 0x00, 0x01});
  const Decoded rgb = Decode(ZorvexReadTga, file, 24);
  ASSERT_EQ(rgb.status, ZorvexStatusOk);
  EXPECT_EQ(rgb.Pixels(3), (Bytes{1, 1, 1, 2, 2, 2, 0, 0, 0}));

  layout.pixelBits = 8;
  // Index 0 has no map entry here. palette[0] keeps the 0xEE that was there before the call, while
  // 254 and 255 take entries 1,1,1 and 2,2,2.
  const Decoded indexed = Decode(ZorvexReadTga, Build(layout, {254, 255, 0}), 8);
  ASSERT_EQ(indexed.status, ZorvexStatusOk);
  EXPECT_EQ(indexed.Pixels(1), (Bytes{254, 255, 0}));
  EXPECT_EQ(Rgb(indexed.palette[254]), Bytes(3, 1));
  EXPECT_EQ(Rgb(indexed.palette[255]), Bytes(3, 2));
  EXPECT_EQ(indexed.palette[0].rgbRed, 0xEE);
}

struct RefusedCase {
  const char* name;
  TgaLayout layout;
  std::int32_t bits;
  ZorvexStatus status;
};

// Test names show the case, not its bytes.
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class TgaRefused : public testing::TestWithParam<RefusedCase> {};

// Sixty-four bytes of data are more than any 2 x 2 case needs, so every refusal except the size
// case comes from the header, not from running short. The two counts taken before Decode must be
// unchanged afterwards.
TEST_P(TgaRefused, WithItsStatusAndNothingReturned) {
  const RefusedCase& c = GetParam();
  const Bytes file = Build(c.layout, Bytes(64, 1));
  const SIZE_T blocks = GlobalLiveBlockCount();
  const std::int32_t nesting = ZorvexTestNesting();
  const Decoded got = Decode(ZorvexReadTga, file, c.bits);
  EXPECT_EQ(got.status, c.status) << c.name;
  EXPECT_EQ(got.pixels, nullptr) << c.name;
  EXPECT_EQ(got.width, 0) << c.name;
  EXPECT_EQ(got.height, 0) << c.name;
  EXPECT_EQ(GlobalLiveBlockCount(), blocks) << c.name;
  EXPECT_EQ(ZorvexTestNesting(), nesting) << c.name;
}

// Each case names the status it expects. The size case asks for 65535 x 65535 pixels at 3 bytes
// each, about 12.9 billion bytes, which gives NoMemory. 8-bit output is accepted only for the
// index-like layouts that Decode succeeds with elsewhere in this file. True colour, 16-bit mapped
// and run-length greyscale at 8 bits give UnsupportedDepth, while a mapped file with no map gives
// BadTga.
INSTANTIATE_TEST_SUITE_P(
    Cases, TgaRefused,
    testing::Values(
        RefusedCase{"depth 7", {.pixelBits = 7, .width = 2, .height = 2}, 24, ZorvexStatusBadTga},
        RefusedCase{"depth 33", {.pixelBits = 33, .width = 2, .height = 2}, 24, ZorvexStatusBadTga},
        RefusedCase{"type 0", {.imageType = 0, .width = 2, .height = 2}, 24, ZorvexStatusBadTga},
        RefusedCase{"type 4", {.imageType = 4, .width = 2, .height = 2}, 24, ZorvexStatusBadTga},
        RefusedCase{"type 32", {.imageType = 32, .width = 2, .height = 2}, 24, ZorvexStatusBadTga},
        // A depth within 8..32 that no pixel has fails at the first pixel.
        RefusedCase{"depth 12", {.pixelBits = 12, .width = 2, .height = 2}, 24, ZorvexStatusReadFailed},
        RefusedCase{"map entries of 12 bits",
                    {.imageType = 1, .pixelBits = 8, .width = 2, .height = 2, .entryBits = 12,
                     .mapLength = 2},
                    24, ZorvexStatusBadTga},
        RefusedCase{"true colour at 8 bits", {.width = 2, .height = 2}, 8, ZorvexStatusUnsupportedDepth},
        RefusedCase{"16-bit mapped at 8 bits", {.imageType = 1, .pixelBits = 16, .width = 2, .height = 2},
                    8, ZorvexStatusUnsupportedDepth},
        RefusedCase{"run-length greyscale at 8 bits",
                    {.imageType = 11, .pixelBits = 8, .width = 2, .height = 2}, 8,
                    ZorvexStatusUnsupportedDepth},
        RefusedCase{"mapped without a map at 8 bits",
                    {.imageType = 1, .pixelBits = 8, .width = 2, .height = 2}, 8, ZorvexStatusBadTga},
        RefusedCase{"depth 4 at 8 bits", {.imageType = 3, .pixelBits = 4, .width = 2, .height = 2}, 8,
                    ZorvexStatusBadTga},
        RefusedCase{"too large for one block", {.width = 65535, .height = 65535}, 24,
                    ZorvexStatusNoMemory}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return std::to_string(info.index); });

TEST(TgaReader, EveryCutOfAFileFailsCleanly) {
  // The file is type 9 with a 3-byte id, a 3-entry 24-bit map and 12 pixels in four packets. 0x83
  // is a run of 4 copies of index 1, 0x03 is 4 raw indices, 0x81 is a run of 2 and 0x01 is 2 raw
  // indices, so 4 + 4 + 2 + 2 = 12 fills the 4 x 3 picture.
  TgaLayout layout{.imageType = 9, .pixelBits = 8, .width = 4, .height = 3, .id = {1, 2, 3},
                   .entryBits = 24, .firstIndex = 0, .mapLength = 3,
                   .mapEntries = {1, 2, 3, 4, 5, 6, 7, 8, 9}};
  const Bytes file = Build(layout, {0x83, 1, 0x03, 0, 1, 2, 0, 0x81, 2, 0x01, 1, 0});
  for (std::int32_t bits : {24, 8}) {
    const Decoded full = Decode(ZorvexReadTga, file, bits);
    ASSERT_EQ(full.status, ZorvexStatusOk) << bits;
    // The baseline is taken while full still holds its pixels, so the count with full alive is the
    // value every cut read must return to.
    const SIZE_T blocks = GlobalLiveBlockCount();
    // Every prefix is tried, from a single header byte to all but the last data byte, and each
    // must give ReadFailed with no pixels and no leftover block.
    for (std::size_t cut = 1; cut < file.size(); ++cut) {
      const Decoded got = Decode(ZorvexReadTga, Bytes(file.begin(), file.begin() + cut), bits);
      EXPECT_EQ(got.status, ZorvexStatusReadFailed) << "cut " << cut << " at " << bits;
      EXPECT_EQ(got.pixels, nullptr) << cut;
      EXPECT_EQ(got.width, 0) << cut;
      EXPECT_EQ(GlobalLiveBlockCount(), blocks) << cut;
    }
  }
}

TEST(TgaReader, AStopRequestReturnsNothing) {
  const Bytes file = Build({.width = 3, .height = 2}, Stored24(false));
  // The hook is installed only for this scope. Through StopAtOnce the read stops at its first
  // progress report, which must give Stopped and free the partly filled block.
  testsupport::ScopedProgressHook hook(testsupport::StopAtOnce);
  const SIZE_T blocks = GlobalLiveBlockCount();
  const Decoded got = Decode(ZorvexReadTga, file, 24);
  EXPECT_EQ(got.status, ZorvexStatusStopped);
  EXPECT_EQ(got.pixels, nullptr);
  EXPECT_EQ(got.width, 0);
  EXPECT_EQ(GlobalLiveBlockCount(), blocks);
}

TEST(TgaReader, ReadingStartsAtTheSourcesPosition) {
  Bytes file = {0xAA, 0xBB, 0xCC};
  const Bytes picture = Build({.width = 3, .height = 2}, Stored24(false));
  file.insert(file.end(), picture.begin(), picture.end());
  auto source = testsupport::MemorySource(file);
  // Three filler bytes come before the header. After seeking to 3 the reader has to start there
  // and not at offset 0, or the header would be misread.
  ASSERT_EQ(ZorvexSeekSource(source.get(), 3, ZorvexSeekSet), 1);
  std::int32_t width = 0;
  std::int32_t height = 0;
  testsupport::OwnedBlock pixels(ZorvexReadTga(source.get(), &width, &height, 24, nullptr));
  ASSERT_EQ(ZorvexGetLastStatus(), ZorvexStatusOk);
  ASSERT_NE(pixels, nullptr);
  EXPECT_EQ(Bytes(pixels.get(), pixels.get() + kPicture.size()), kPicture);
}

TEST(TgaReader, ArgumentsAreChecked) {
  const Bytes file = Build({.width = 3, .height = 2}, Stored24(false));
  auto source = testsupport::MemorySource(file);
  std::int32_t width = 0;
  std::int32_t height = 0;
  RGBQUAD palette[256];
  // GPTR gives a zeroed 4096-byte block. It is real memory but not a source, so the reader must
  // report BadSource rather than BadArgument or a crash.
  testsupport::OwnedBlock notASource(static_cast<BYTE*>(GlobalAlloc(GPTR, 4096)));
  struct Case {
    const char* name;
    ZorvexSource source;
    std::int32_t* height;
    std::int32_t bits;
    RGBQUAD* palette;
    ZorvexStatus status;
  } cases[] = {
      {"bits 32", source.get(), &height, 32, palette, ZorvexStatusBadArgument},
      {"8 bits without a palette", source.get(), &height, 8, nullptr, ZorvexStatusBadArgument},
      {"null source", nullptr, &height, 24, nullptr, ZorvexStatusBadArgument},
      {"null height", source.get(), nullptr, 24, nullptr, ZorvexStatusBadArgument},
      {"not a source", notASource.get(), &height, 24, nullptr, ZorvexStatusBadSource},
  };
  for (const Case& c : cases) {
    // width always points to a real variable, so each case differs only in the field it names.
    EXPECT_EQ(ZorvexReadTga(c.source, &width, c.height, c.bits, c.palette), nullptr) << c.name;
    EXPECT_EQ(ZorvexGetLastStatus(), c.status) << c.name;
  }
  // release() hands the source out of the unique_ptr so it is closed exactly once, here, and the
  // close result can be checked against 0.
  EXPECT_EQ(ZorvexCloseSource(source.release()), 0u) << "nothing was read";
}

}  // namespace
