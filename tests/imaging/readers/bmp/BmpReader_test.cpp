/*
 * Checks the BMP reader against files built in memory by BuildBmp and fed through MemorySource.
 * Read wraps one ZorvexReadBmp call and gathers its buffer, size, status, palette and the value
 * ZorvexCloseSource returns into a Decoded. Expected buffers are top row first, three bytes per
 * pixel in red, green, blue order at 24 bits, or one index per pixel at 8 bits. Most tests change
 * one field of a BmpSpec or patch one header field with PutLe32, then check the status and bytes.
 * The progress test installs a global hook and a global row counter, and must clear the hook after
 * its read.
 */
#include "../../BmpBuilder.h"
#include "../../TestSupport.h"
#include "imaging/ZorvexTesting.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace {

using testsupport::BmpSpec;
using testsupport::BuildBmp;
using testsupport::MemorySource;
using testsupport::OwnedBlock;
using Bytes = std::vector<BYTE>;

// Width, height and status start at -1, so a field the reader never wrote cannot pass for a real
// result.
struct Decoded {
  OwnedBlock pixels;
  std::int32_t width = -1;
  std::int32_t height = -1;
  ZorvexStatus status = -1;
  std::array<RGBQUAD, 256> palette{};
  // The value returned by ZorvexCloseSource; tests compare it with the file size to confirm the
  // whole file was consumed.
  std::uint32_t closedAt = 0;

  // Copies the first `bytes` bytes of the buffer, or returns an empty vector when no buffer came
  // back, so a failed decode shows up as a mismatch rather than a crash. The caller chooses the
  // length; it is not checked against the block size.
  Bytes Data(std::size_t bytes) const {
    return pixels ? Bytes(pixels.get(), pixels.get() + bytes) : Bytes();
  }
};

Decoded Read(const Bytes& file, int bits) {
  Decoded d;
  auto source = MemorySource(file);
  EXPECT_NE(source, nullptr);
  // Filled with 0xCC so that palette entries the reader leaves alone can be told apart from the
  // ones it writes.
  d.palette.fill(RGBQUAD{0xCC, 0xCC, 0xCC, 0xCC});
  d.pixels.reset(ZorvexReadBmp(source.get(), &d.width, &d.height, bits, d.palette.data()));
  d.status = ZorvexGetLastStatus();
  // release() passes the source to ZorvexCloseSource, so the holder does not dispose of it a
  // second time.
  d.closedAt = ZorvexCloseSource(source.release());
  return d;
}

constexpr std::uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF;
constexpr std::uint32_t kWhite = 0xFFFFFF, kGrey = 0x808080, kBlack = 0;

// Splits each 0xRRGGBB colour into red, green and blue bytes, the order the reader outputs; kGrey
// 0x808080 becomes 80 80 80.
Bytes Rgb(std::initializer_list<std::uint32_t> colours) {
  Bytes out;
  for (std::uint32_t c : colours) {
    out.push_back(static_cast<BYTE>(c >> 16));
    out.push_back(static_cast<BYTE>(c >> 8));
    out.push_back(static_cast<BYTE>(c));
  }
  return out;
}

// A 3 x 2 24-bit picture: top row red green blue, bottom row white grey black.
BmpSpec Picture24(bool topDown) {
  BmpSpec s;
  s.width = 3;
  // A negative height marks a top-down file; both twins describe the same picture.
  s.height = topDown ? -2 : 2;
  // File rows store blue, green, red, so {0, 0, 255} is red and the reader must reverse each
  // triple.
  const Bytes top = {0, 0, 255, 0, 255, 0, 255, 0, 0};
  const Bytes bottom = {255, 255, 255, 128, 128, 128, 0, 0, 0};
  // A bottom-up file lists its bottom row first, so the two twins store their rows in opposite
  // orders.
  s.rows = topDown ? std::vector<Bytes>{top, bottom} : std::vector<Bytes>{bottom, top};
  return s;
}

// 3 x 2 x 3 = 18 bytes, top row first, with no padding between rows in the output.
const Bytes kPicture24 = Rgb({kRed, kGreen, kBlue, kWhite, kGrey, kBlack});

TEST(BmpRead24, BottomUpAndTopDownTwinsGiveIdenticalBuffers) {
  const Decoded bottomUp = Read(BuildBmp(Picture24(false)), 24);
  const Decoded topDown = Read(BuildBmp(Picture24(true)), 24);
  for (const Decoded* d : {&bottomUp, &topDown}) {
    ASSERT_EQ(d->status, ZorvexStatusOk);
    EXPECT_EQ(d->width, 3);
    EXPECT_EQ(d->height, 2);
    EXPECT_EQ(GlobalSize(d->pixels.get()), 18u);
    EXPECT_EQ(d->Data(18), kPicture24);
  }
  EXPECT_EQ(bottomUp.closedAt, BuildBmp(Picture24(false)).size()) << "the whole file was read";
}

// 4 pixels through a table of four colours, at 1, 4 and 8 bits.
struct IndexedCase {
  const char* name;
  // Pixels are packed most significant bits first: 0xA0 at 1 bit is 1,0,1,0, and 0x01 0x23 at 4
  // bits is 0,1,2,3.
  std::uint16_t bits;
  Bytes row;                       // one stored row
  Bytes indices;                   // what an 8-bit read returns
};

class BmpIndexed : public testing::TestWithParam<IndexedCase> {};

TEST_P(BmpIndexed, TableColoursAt24AndIndicesAt8) {
  const IndexedCase& c = GetParam();
  BmpSpec s;
  s.width = 4;
  s.bitCount = c.bits;
  // A 1-bit file can only index two entries, so its table holds red and blue alone.
  s.table = c.bits == 1 ? std::vector<std::uint32_t>{kRed, kBlue}
                        : std::vector<std::uint32_t>{kRed, kGreen, kBlue, kWhite};
  s.coloursUsed = static_cast<std::uint32_t>(s.table.size());
  s.rows = {c.row};
  const Bytes file = BuildBmp(s);

  const Decoded rgb = Read(file, 24);
  ASSERT_EQ(rgb.status, ZorvexStatusOk) << c.name;
  Bytes expected;
  for (BYTE i : c.indices) {
    const Bytes one = Rgb({s.table[i]});
    expected.insert(expected.end(), one.begin(), one.end());
  }
  EXPECT_EQ(rgb.Data(12), expected) << c.name;

  const Decoded indexed = Read(file, 8);
  ASSERT_EQ(indexed.status, ZorvexStatusOk) << c.name;
  EXPECT_EQ(indexed.Data(4), c.indices) << c.name;
  // The first entries of the returned palette must equal the file's table in RGB order.
  for (std::size_t i = 0; i < s.table.size(); ++i) {
    EXPECT_EQ(Rgb({s.table[i]}), (Bytes{indexed.palette[i].rgbRed, indexed.palette[i].rgbGreen,
                                        indexed.palette[i].rgbBlue})) << "entry " << i;
  }
  // Entries past the file's table must repeat entry 0 rather than keep the 0xCC fill set by Read.
  for (std::size_t i = s.table.size(); i < 256; ++i) {
    ASSERT_EQ(std::memcmp(&indexed.palette[i], &indexed.palette[0], 4), 0) << "entry " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Depths, BmpIndexed,
    testing::Values(IndexedCase{"one bit", 1, {0xA0}, {1, 0, 1, 0}},
                    IndexedCase{"four bits", 4, {0x01, 0x23}, {0, 1, 2, 3}},
                    IndexedCase{"eight bits", 8, {3, 2, 1, 0}, {3, 2, 1, 0}}),
    [](const auto& info) { return std::to_string(info.param.bits) + "bits"; });

TEST(BmpReadIndices, OneBitRequestKeepsPackedRows) {
  BmpSpec s;
  s.width = 10;
  s.height = 2;
  s.bitCount = 1;
  s.table = {kBlack, kWhite};
  // Width 10 at 1 bit packs into two bytes per row.
  s.rows = {{0xFF, 0xC0}, {0x81, 0x40}};  // bottom row first
  const Decoded d = Read(BuildBmp(s), 1);
  ASSERT_EQ(d.status, ZorvexStatusOk);
  // The block is sized at one byte per pixel, 10 x 2 = 20, even though the packed rows take only
  // the first four bytes.
  EXPECT_EQ(GlobalSize(d.pixels.get()), 20u) << "width x height bytes are allocated";
  // The top row {0x81, 0x40} comes first, and the rows sit back to back in two bytes each.
  EXPECT_EQ(d.Data(4), (Bytes{0x81, 0x40, 0xFF, 0xC0}));
}

TEST(BmpReadIndices, DepthsTheRequestCannotHold) {
  struct Case { std::uint16_t fileBits; int requested; };
  // Each file depth is more than the requested output can hold: 24 and 16 and 32 into 8, and 4 and
  // 8 into 1.
  for (const Case& c : {Case{24, 8}, Case{4, 1}, Case{8, 1}, Case{16, 8}, Case{32, 8}}) {
    BmpSpec s;
    s.bitCount = c.fileBits;
    s.table = c.fileBits <= 8 ? std::vector<std::uint32_t>(1u << c.fileBits, kGrey) : std::vector<std::uint32_t>{};
    s.rows = {Bytes(4, 0)};
    const Decoded d = Read(BuildBmp(s), c.requested);
    EXPECT_EQ(d.pixels, nullptr);
    EXPECT_EQ(d.status, ZorvexStatusUnsupportedDepth) << c.fileBits << " at " << c.requested;
  }
}

TEST(BmpRead16, FiveFiveFiveAndBitFields) {
  BmpSpec plain;
  plain.width = 2;
  plain.bitCount = 16;
  // Little-endian 0x7C00 holds red 31 and 0x001F holds blue 31; both expand to 31 << 3 = 0xF8,
  // with no low-bit fill.
  plain.rows = {{0x00, 0x7C, 0x1F, 0x00}};  // 5-5-5 red, blue
  const Decoded d555 = Read(BuildBmp(plain), 24);
  ASSERT_EQ(d555.status, ZorvexStatusOk);
  EXPECT_EQ(d555.Data(6), (Bytes{0xF8, 0, 0, 0, 0, 0xF8}));

  BmpSpec fields = plain;
  fields.compression = 3;
  fields.masks = {0xF800, 0x07E0, 0x001F};
  // 0xF800 gives red 31, which becomes 248, and 0x07E0 gives green 63, which becomes 63 << 2 =
  // 0xFC.
  fields.rows = {{0x00, 0xF8, 0xE0, 0x07}};  // 5-6-5 red, green
  const Decoded d565 = Read(BuildBmp(fields), 24);
  ASSERT_EQ(d565.status, ZorvexStatusOk);
  EXPECT_EQ(d565.Data(6), (Bytes{248, 0, 0, 0, 0xFC, 0}));
}

TEST(BmpRead32, BitFieldFileStartsItsPixelsAfterTheMasks) {
  BmpSpec s;
  s.width = 1;
  s.bitCount = 32;
  s.compression = 3;
  s.masks = {0x00FF0000, 0x0000FF00, 0x000000FF};
  s.rows = {{0x10, 0x20, 0x30, 0x99}};
  const Bytes file = BuildBmp(s);
  // 66 = 14 bytes of file header + 40 bytes of info header + 12 bytes for the three masks.
  ASSERT_EQ(file[10], 66);
  const Decoded d = Read(file, 24);
  ASSERT_EQ(d.status, ZorvexStatusOk);
  // 0x99302010 through the red, green and blue masks gives 0x30, 0x20, 0x10; the top byte matches
  // no mask and is dropped.
  EXPECT_EQ(d.Data(3), (Bytes{0x30, 0x20, 0x10}));
}

TEST(BmpRead32, BitFieldMasksInAnUnusualOrderAreHonoured) {
  BmpSpec s;
  s.width = 1;
  s.bitCount = 32;
  s.compression = 3;
  // Each channel is shifted down by its mask's lowest set bit. For 0x12345678, red 0xFF000000
  // gives 0x12, green 0x00000FF0 gives 0x67, and blue 0x00FF0000 gives 0x34.
  s.masks = {0xFF000000, 0x00000FF0, 0x00FF0000};
  s.rows = {{0x78, 0x56, 0x34, 0x12}};
  const Decoded d = Read(BuildBmp(s), 24);
  ASSERT_EQ(d.status, ZorvexStatusOk);
  EXPECT_EQ(d.Data(3), (Bytes{0x12, 0x67, 0x34}));
}

TEST(BmpHeaders, LargerHeadersKeepTheirColourTableAfterTheDeclaredHeader) {
  for (std::uint32_t headerSize : {40u, 56u, 108u, 124u}) {
    BmpSpec s;
    s.headerSize = headerSize;
    s.width = 2;
    s.bitCount = 8;
    s.table = {kRed, kGreen};
    s.coloursUsed = 2;
    // Indices 1, 0 must read as green then red at every header size, so the table has to be found
    // right after the declared header.
    s.rows = {{1, 0}};
    const Bytes file = BuildBmp(s);
    const Decoded rgb = Read(file, 24);
    ASSERT_EQ(rgb.status, ZorvexStatusOk) << headerSize;
    EXPECT_EQ(rgb.Data(6), Rgb({kGreen, kRed})) << headerSize;
    const Decoded indexed = Read(file, 8);
    ASSERT_EQ(indexed.status, ZorvexStatusOk) << headerSize;
    EXPECT_EQ(indexed.Data(2), (Bytes{1, 0})) << headerSize;
    EXPECT_EQ(indexed.palette[1].rgbGreen, 255) << headerSize;
  }
}

TEST(BmpHeaders, OlderTwelveByteHeaderIsReadWithItsOwnLayout) {
  BmpSpec s;
  s.headerSize = 12;
  s.width = 3;
  s.height = 1;
  s.bitCount = 4;
  s.table = std::vector<std::uint32_t>(16, kBlack);
  s.table[1] = kBlue;
  s.table[2] = kWhite;
  s.rows = {{0x12, 0x00}};
  const Bytes file = BuildBmp(s);
  // The 12-byte header uses three-byte table entries: 14 + 12 + 16 x 3 = 74.
  ASSERT_EQ(file[10], 14 + 12 + 16 * 3);
  const Decoded rgb = Read(file, 24);
  ASSERT_EQ(rgb.status, ZorvexStatusOk);
  EXPECT_EQ(rgb.width, 3);
  EXPECT_EQ(rgb.Data(9), Rgb({kBlue, kWhite, kBlack}));
  const Decoded indexed = Read(file, 8);
  ASSERT_EQ(indexed.status, ZorvexStatusOk);
  EXPECT_EQ(indexed.Data(3), (Bytes{1, 2, 0}));
  EXPECT_EQ(indexed.palette[2].rgbRed, 255);

  BmpSpec rgb24 = s;
  rgb24.bitCount = 24;
  rgb24.table.clear();
  rgb24.rows = {{1, 2, 3, 4, 5, 6, 7, 8, 9}};
  const Decoded d = Read(BuildBmp(rgb24), 24);
  ASSERT_EQ(d.status, ZorvexStatusOk);
  // Stored blue-green-red triples come out reversed, so bytes 1 2 3 become 3 2 1.
  EXPECT_EQ(d.Data(9), (Bytes{3, 2, 1, 6, 5, 4, 9, 8, 7}));
}

TEST(BmpHeaders, ShortHeaderSizesOtherThanTwelveAreRefused) {
  for (std::uint32_t headerSize : {0u, 16u, 39u}) {
    Bytes file = BuildBmp(Picture24(false));
    // Offset 14 is the header size field.
    testsupport::PutLe32(file, 14, headerSize);
    EXPECT_EQ(Read(file, 24).status, ZorvexStatusBadBmp) << headerSize;
    EXPECT_EQ(Read(file, 8).status, ZorvexStatusBadBmp) << headerSize;
  }
}

TEST(BmpPixelOffset, InsideTheColourTableIsRejectedAt8ButSoughtAt24) {
  BmpSpec s;
  s.width = 4;
  s.bitCount = 8;
  s.table = {kRed, kGreen, kBlue, kWhite};
  s.coloursUsed = 4;
  s.rows = {{0, 1, 2, 3}};
  // The table starts at 14 + 40 = 54, and its entries are four bytes each, so +8 is entry two.
  s.pixelOffset = 54 + 8;  // two entries into the table
  const Bytes file = BuildBmp(s);
  EXPECT_EQ(Read(file, 8).status, ZorvexStatusBadBmp);
  const Decoded rgb = Read(file, 24);
  ASSERT_EQ(rgb.status, ZorvexStatusOk);
  // The row read starts at the third table entry: indices FF 00 00 00, and FF lies past the
  // four-entry table, which reads as black.
  EXPECT_EQ(rgb.Data(12), Rgb({kBlack, kRed, kRed, kRed}));
}

TEST(BmpPixelOffset, GapBeforeThePixelsIsSkipped) {
  BmpSpec s = Picture24(false);
  // No table sits before 200, so the reader must skip the bytes after the header up to the stored
  // offset.
  s.pixelOffset = 200;
  const Decoded d = Read(BuildBmp(s), 24);
  ASSERT_EQ(d.status, ZorvexStatusOk);
  EXPECT_EQ(d.Data(18), kPicture24);
}

TEST(BmpArguments, EntrySequenceChecks) {
  const Bytes file = BuildBmp(Picture24(false));
  auto source = MemorySource(file);
  std::int32_t w = 0, h = 0;
  RGBQUAD palette[256];
  const std::int32_t nesting = ZorvexTestNesting();
  // Only 1, 8 and 24 are accepted as requests in these tests, so 0, 4, 16 and 32 are refused
  // outright.
  for (int bits : {0, 4, 16, 32}) {
    EXPECT_EQ(ZorvexReadBmp(source.get(), &w, &h, bits, palette), nullptr);
    EXPECT_EQ(ZorvexGetLastStatus(), ZorvexStatusBadArgument) << bits;
  }
  // An 8-bit request needs somewhere to put the palette; a 24-bit request may pass null, as the
  // last call here does.
  EXPECT_EQ(ZorvexReadBmp(source.get(), &w, &h, 8, nullptr), nullptr);
  EXPECT_EQ(ZorvexGetLastStatus(), ZorvexStatusBadArgument);
  EXPECT_EQ(ZorvexReadBmp(nullptr, &w, &h, 24, nullptr), nullptr);
  EXPECT_EQ(ZorvexGetLastStatus(), ZorvexStatusBadArgument);
  EXPECT_EQ(ZorvexReadBmp(source.get(), nullptr, &h, 24, nullptr), nullptr);
  EXPECT_EQ(ZorvexGetLastStatus(), ZorvexStatusBadArgument);
  // A zero-filled buffer that was never made by MemorySource must be refused with BadSource.
  Bytes notASource(sizeof(void*) * 64, 0);
  EXPECT_EQ(ZorvexReadBmp(notASource.data(), &w, &h, 24, nullptr), nullptr);
  EXPECT_EQ(ZorvexGetLastStatus(), ZorvexStatusBadSource);
  // Refused calls leave the nesting count where it was.
  EXPECT_EQ(ZorvexTestNesting(), nesting);
  // None of the refused calls read from the source.
  BYTE* pixels = ZorvexReadBmp(source.get(), &w, &h, 24, nullptr);
  EXPECT_EQ(ZorvexGetLastStatus(), ZorvexStatusOk);
  GlobalFree(pixels);
}

TEST(BmpHostile, SizesPastTheLimitAreRefusedBeforeAllocating) {
  struct Case { std::int32_t w, h; std::uint16_t bits; int requested; ZorvexStatus status; };
  // 65536 x 65536 x 3 is 3 x 2^32 bytes, which is 0 modulo 2^32, so a 32-bit size product would
  // look tiny. INT32_MIN cannot be negated into a row count. A negative width is BadBmp at 24 bits
  // but is expected to reach the size check, NoMemory, at 8 bits.
  const Case cases[] = {
      {65536, 32768, 24, 24, ZorvexStatusNoMemory},    // 6 GiB
      {65536, -65536, 24, 24, ZorvexStatusNoMemory},   // 12 GiB, wraps to 0 in 32 bits
      {0x7FFFFFFF, 1, 24, 24, ZorvexStatusNoMemory},
      {1, INT32_MIN, 24, 24, ZorvexStatusBadBmp},
      {0x7FFFFFFF, 0x7FFFFFFF, 8, 8, ZorvexStatusNoMemory},
      {0, 5, 24, 24, ZorvexStatusBadBmp},
      {-5, 5, 24, 24, ZorvexStatusBadBmp},
      {-5, 5, 8, 8, ZorvexStatusNoMemory},
  };
  // Comparing live block counts before and after catches any block left allocated by a refused
  // read.
  const SIZE_T before = GlobalLiveBlockCount();
  for (const Case& c : cases) {
    BmpSpec s;
    s.width = c.w;
    s.height = c.h;
    s.bitCount = c.bits;
    if (c.bits == 8) s.table = {kRed};
    s.coloursUsed = c.bits == 8 ? 1 : 0;
    // Sixteen pixel bytes are present, so a refusal must come from the sizes and not from a short
    // file.
    s.rawPixels = Bytes(16, 0);
    const Decoded d = Read(BuildBmp(s), c.requested);
    EXPECT_EQ(d.pixels, nullptr) << c.w << "x" << c.h;
    EXPECT_EQ(d.status, c.status) << c.w << "x" << c.h;
  }
  EXPECT_EQ(GlobalLiveBlockCount(), before);
}

TEST(BmpHostile, RowsWithoutBytesAreNotWalkedOneByOne) {
  // Width 0 (or a depth that reads as 0 bytes) with two billion rows: an empty picture at
  // once, not a walk over every row. Found by fuzzing as a stall.
  for (std::uint16_t bits : {0, 8}) {
    BmpSpec s;
    s.width = 0;
    s.height = 2000000000;
    s.bitCount = bits;
    s.table = {kRed};
    s.coloursUsed = 1;
    const Decoded d = Read(BuildBmp(s), 8);
    ASSERT_NE(d.pixels, nullptr) << bits;
    EXPECT_EQ(d.status, ZorvexStatusOk);
    EXPECT_EQ(d.width, 0);
    EXPECT_EQ(d.height, 2000000000);
    // 0 x 2000000000 bytes: the buffer exists but is empty, and the height is kept as stored.
    EXPECT_EQ(GlobalSize(d.pixels.get()), 0u);
  }
}

TEST(BmpHostile, HugeOrNegativePixelOffsets) {
  // Each offset lies past the end of the file; 0x80000000 and 0xFFFFFFFF are also negative when
  // read as signed.
  for (std::uint32_t offset : {0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
    Bytes file = BuildBmp(Picture24(false));
    testsupport::PutLe32(file, 10, offset);
    const Decoded d = Read(file, 24);
    EXPECT_EQ(d.pixels, nullptr) << offset;
    EXPECT_EQ(d.status, ZorvexStatusBadBmp) << offset;
  }
  // Smaller than the headers: the 24-bit path seeks there and reads what it finds.
  Bytes file = BuildBmp(Picture24(false));
  testsupport::PutLe32(file, 10, 0);
  const Decoded d = Read(file, 24);
  EXPECT_EQ(d.status, ZorvexStatusOk);
  // The first stored row (the file's first bytes) is the bottom row, blue-green-red reversed.
  const Bytes bottom = d.Data(18);
  EXPECT_EQ(Bytes(bottom.begin() + 9, bottom.begin() + 12), (Bytes{file[2], 'M', 'B'}));
}

TEST(BmpHostile, ColourTablesLongerThan256NeverOverrunThePalette) {
  BmpSpec s;
  s.width = 2;
  s.bitCount = 8;
  s.table = std::vector<std::uint32_t>(300, kGrey);
  s.table[0] = kRed;
  s.table[299] = kBlue;
  s.coloursUsed = 300;
  s.rows = {{0, 255}};
  const Bytes file = BuildBmp(s);
  for (int bits : {8, 24}) {
    const Decoded d = Read(file, bits);
    ASSERT_EQ(d.status, ZorvexStatusOk) << bits;
    if (bits == 8) {
      EXPECT_EQ(d.Data(2), (Bytes{0, 255}));
      // The palette keeps only 256 entries, so entry 255 is grey and entry 299, blue, is never
      // reached.
      EXPECT_EQ(d.palette[255].rgbRed, 0x80);
    } else {
      EXPECT_EQ(d.Data(6), Rgb({kRed, kGrey}));
    }
  }
  // A table that claims billions of entries ends in a status, not a long read.
  Bytes huge = file;
  // Offset 46 = 14 + 32 is the colours-used field.
  testsupport::PutLe32(huge, 46, 0xFFFFFFFFu);
  EXPECT_NE(Read(huge, 8).status, ZorvexStatusOk);
  EXPECT_EQ(Read(huge, 24).status, ZorvexStatusOk) << "256 entries are read, then the offset decides";
}

TEST(BmpHostile, EveryTruncationFailsCleanlyOrKeepsTheTopPart) {
  BmpSpec s;
  s.width = 5;
  s.height = 4;
  s.bitCount = 8;
  s.table = {kRed, kGreen, kBlue, kWhite};
  s.coloursUsed = 4;
  for (int r = 0; r < 4; ++r) s.rows.push_back(Bytes(5, static_cast<BYTE>(r)));
  const Bytes file = BuildBmp(s);
  // Rows of 5 bytes are padded to 8, so the pixels are the last 4 x 8 bytes of the file.
  const std::size_t pixelStart = file.size() - 4 * 8;
  for (std::size_t length = 1; length < file.size(); ++length) {
    const Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length));
    for (int bits : {8, 24}) {
      const Decoded d = Read(cut, bits);
      ASSERT_NE(d.status, ZorvexStatusOk) << length;
      if (length < pixelStart) {
        EXPECT_EQ(d.pixels, nullptr) << length;
        continue;
      }
      // Rows arrive bottom row first; the rows that were cut off (the top ones) stay zero.
      ASSERT_NE(d.pixels, nullptr) << length;
      EXPECT_EQ(d.status, ZorvexStatusReadFailed);
      // For example, pixelStart + 17 bytes gives 2 complete rows, the bottom two; output rows 2
      // and 3 are filled and rows 0 and 1 stay zero.
      const std::size_t completeRows = (length - pixelStart) / 8;
      const std::size_t bpp = bits / 8;
      for (std::size_t y = 0; y < 4; ++y) {
        const bool present = 3 - y < completeRows;
        const BYTE first = d.pixels.get()[y * 5 * bpp];
        if (!present) {
          EXPECT_EQ(first, 0) << length << " row " << y;
        } else if (bits == 8) {
          // Stored row r holds index r and is the r-th row from the bottom, so output row y must
          // hold 3 - y.
          EXPECT_EQ(first, 3 - y) << length << " row " << y;
        }
      }
    }
  }
}

// ---- Run-length files ----

BmpSpec Rle(std::uint32_t compression, std::int32_t width, std::int32_t height, Bytes stream) {
  BmpSpec s;
  s.width = width;
  s.height = height;
  // Compression 1 pairs with 8 bits and compression 2 with 4 bits; entry 0, grey, is the
  // background for pixels the stream never writes.
  s.bitCount = compression == 1 ? 8 : 4;
  s.compression = compression;
  s.table = {kGrey, kRed, kGreen, kBlue};
  s.coloursUsed = 4;
  s.rawPixels = std::move(stream);
  return s;
}

TEST(BmpRle8, RunsAbsoluteRunsEndOfLineAndEndOfBitmap) {
  // Bottom row: run of 2 red, absolute 3 pixels (green blue red + pad), end of line.
  // Top row: 1 blue, then end of bitmap; the rest keeps the background (entry 0).
  const Bytes stream = {2, 1, 0, 3, 2, 3, 1, 0, 0, 0, 1, 3, 0, 1};
  const Bytes file = BuildBmp(Rle(1, 6, 2, stream));
  const Decoded indexed = Read(file, 8);
  ASSERT_EQ(indexed.status, ZorvexStatusOk);
  // Output is top row first, so the top row's single blue pixel leads, and the bottom row 1 1 2 3
  // 1 0 follows.
  EXPECT_EQ(indexed.Data(12), (Bytes{3, 0, 0, 0, 0, 0, 1, 1, 2, 3, 1, 0}));
  const Decoded rgb = Read(file, 24);
  ASSERT_EQ(rgb.status, ZorvexStatusOk);
  EXPECT_EQ(rgb.Data(36), Rgb({kBlue, kGrey, kGrey, kGrey, kGrey, kGrey,
                               kRed, kRed, kGreen, kBlue, kRed, kGrey}));
  // The reader must stop right at the end-of-bitmap code, which is the last byte pair in the file.
  EXPECT_EQ(rgb.closedAt, file.size());
}

TEST(BmpRle8, AbsoluteRunOfThreeConsumesThreeDataBytesAndOnePad) {
  // If the pad were not consumed, 0xEE would start a run of 238 pixels.
  const Bytes stream = {0, 3, 1, 2, 3, 0xEE, 1, 1, 0, 1};
  const Decoded d = Read(BuildBmp(Rle(1, 5, 1, stream)), 8);
  ASSERT_EQ(d.status, ZorvexStatusOk);
  // The run 1 1 fills pixel four, and pixel five keeps the background.
  EXPECT_EQ(d.Data(5), (Bytes{1, 2, 3, 1, 0}));
}

TEST(BmpRle8, DeltasRunsAndRowsOutsideTheImageWriteNothing) {
  // Delta right 1 and up 1, a run of 300 pixels (cut at the edge), a delta far to the
  // right, a run there (dropped), then a delta up past the top row and more runs (dropped).
  const Bytes stream = {0, 2, 1, 1, 255, 2, 0, 2, 200, 0, 5, 3, 0, 2, 0, 9, 4, 1, 0, 0, 4, 2, 0, 1};
  const Decoded d = Read(BuildBmp(Rle(1, 4, 3, stream)), 8);
  ASSERT_EQ(d.status, ZorvexStatusOk);
  // Only the middle row, bytes 4 to 7, receives pixels: from x = 1 to the right edge.
  EXPECT_EQ(d.Data(12), (Bytes{0, 0, 0, 0, 0, 2, 2, 2, 0, 0, 0, 0}));
}

TEST(BmpRle8, StreamWithoutEndCodeKeepsWhatWasDecoded) {
  // Three green on the bottom row, end of line, then two red on the top row, with no end code
  // after them.
  const Bytes stream = {3, 2, 0, 0, 2, 1};
  const Decoded d = Read(BuildBmp(Rle(1, 3, 2, stream)), 24);
  ASSERT_NE(d.pixels, nullptr);
  // A missing end code is reported as ReadFailed, but the buffer is still returned with the rows
  // decoded so far.
  EXPECT_EQ(d.status, ZorvexStatusReadFailed);
  EXPECT_EQ(d.Data(18), Rgb({kRed, kRed, kGrey, kGreen, kGreen, kGreen}));
}

TEST(BmpRle4, NibblesAlternateAndTheEvenCounterSkipsThePad) {
  // Run of 5 alternating 1 and 2; absolute run of 5 pixels in 3 data bytes, whose zero pad
  // falls on an even counter and is skipped; absolute run of 3 pixels in 2 data bytes,
  // which ends aligned; end of bitmap.
  const Bytes stream = {5, 0x12, 0, 5, 0x31, 0x23, 0x10, 0, 0, 3, 0x32, 0x1F, 0, 1};
  const Bytes file = BuildBmp(Rle(2, 14, 1, stream));
  const Decoded d = Read(file, 8);
  ASSERT_EQ(d.status, ZorvexStatusOk);
  EXPECT_EQ(d.Data(14), (Bytes{1, 2, 1, 2, 1, 3, 1, 2, 3, 1, 3, 2, 1, 0}));
  EXPECT_EQ(d.closedAt, file.size());
  const Decoded rgb = Read(file, 24);
  ASSERT_EQ(rgb.status, ZorvexStatusOk);
  // A 14-pixel row is 42 bytes; only the first two pixels, indices 1 and 2, are checked.
  EXPECT_EQ(rgb.Data(6), Rgb({kRed, kGreen}));
}

TEST(BmpRle4, ZeroAtAnOddCounterIsAnEscapeEvenAfterAnAbsoluteRun) {
  // After 3 pixels in 2 data bytes the next byte is at an odd counter: 0 0 ends the line.
  const Bytes stream = {0, 3, 0x12, 0x30, 0, 0, 2, 0x33, 0, 1};
  const Decoded d = Read(BuildBmp(Rle(2, 4, 2, stream)), 8);
  ASSERT_EQ(d.status, ZorvexStatusOk);
  // Bottom row 1 2 3, end of line, then 3 3 on the top row; output top first gives 3 3 0 0, then 1
  // 2 3 0.
  EXPECT_EQ(d.Data(8), (Bytes{3, 3, 0, 0, 1, 2, 3, 0}));
}

TEST(BmpRle, CompressionThatDoesNotMatchTheBitCount) {
  BmpSpec rle8With4 = Rle(1, 2, 1, {0, 1});
  // Compression 1 needs 8 bits, so a 4-bit file claiming it is refused at both request depths.
  rle8With4.bitCount = 4;
  EXPECT_EQ(Read(BuildBmp(rle8With4), 24).status, ZorvexStatusBadBmp);
  EXPECT_EQ(Read(BuildBmp(rle8With4), 8).status, ZorvexStatusBadBmp);
  BmpSpec other = Rle(1, 2, 1, {0, 1});
  other.compression = 4;
  EXPECT_EQ(Read(BuildBmp(other), 24).status, ZorvexStatusBadBmp);
}

TEST(BmpRle, NegativeHeightIsAClearRejection) {
  const SIZE_T before = GlobalLiveBlockCount();
  const Decoded d = Read(BuildBmp(Rle(1, 4, -4, {0, 1})), 24);
  EXPECT_EQ(d.pixels, nullptr);
  EXPECT_EQ(d.status, ZorvexStatusBadBmp);
  // The run-length path must refuse a top-down file before allocating anything.
  EXPECT_EQ(GlobalLiveBlockCount(), before);
}

// ---- Progress ----

int g_rowsReported = 0;
// Returns 1 to continue on the first call and 0 to stop on the second; the row arguments are
// ignored.
std::int32_t StopAfterTwoRows(std::int32_t, std::int32_t, std::uint32_t) {
  return ++g_rowsReported < 2 ? 1 : 0;
}

TEST(BmpProgress, StopRequestReturnsThePartlyFilledBuffer) {
  g_rowsReported = 0;
  ZorvexTestSetProgressHook(StopAfterTwoRows, 0);
  const Decoded d = Read(BuildBmp(Picture24(false)), 24);
  // The hook is global, so it is cleared right after the read, before any assertion can end the
  // test early.
  ZorvexTestSetProgressHook(nullptr, 0);
  ASSERT_NE(d.pixels, nullptr);
  EXPECT_EQ(d.status, ZorvexStatusStopped);
  // One row (the bottom one) was read before the stop.
  EXPECT_EQ(d.Data(18), (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 128, 128, 128, 0, 0, 0}));
  // The nesting count must be back to 0 even though the read was stopped partway.
  EXPECT_EQ(ZorvexTestNesting(), 0);
}

}  // namespace
