/*
 * Tests format identification by signature. Each case builds a header, wraps it in a memory or
 * file source, and checks the format ZorvexIdentifyFormat reports and the status it leaves behind.
 * The parameterized rows also fix table order: where two signatures match, the earlier row wins.
 * Further tests cover inputs shorter than 44 bytes and the TGA rule, which needs both leading zero
 * bytes and a file name ending in ".tga". They also cover names longer than the source's name
 * field, and the fact that identification reads from the current position without rewinding.
 */
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>

namespace {

using testsupport::MemorySource;
using testsupport::TempFile;

// Fills size bytes with 0x11 and then overwrites the front with start. start must be no longer
// than size, because std::copy writes into the vector without checking.
std::vector<BYTE> Header(const std::vector<BYTE>& start, std::size_t size = 44) {
  std::vector<BYTE> bytes(size, 0x11);
  std::copy(start.begin(), start.end(), bytes.begin());
  return bytes;
}

struct IdentifyCase {
  const char* name;
  std::vector<BYTE> bytes;
  ZorvexFormat expected;
};

// Byte 0 is 1, and " EMF" sits at offsets 40..43, inside the 44 bytes that identification reads.
std::vector<BYTE> EmfHeader() {
  auto bytes = Header({0x01, 0x00, 0x00, 0x00});
  std::memcpy(bytes.data() + 40, " EMF", 4);
  return bytes;
}

class Identify : public testing::TestWithParam<IdentifyCase> {};

TEST_P(Identify, BySignatureInTableOrder) {
  const IdentifyCase& c = GetParam();
  auto source = MemorySource(c.bytes);
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(ZorvexIdentifyFormat(source.get()), c.expected) << c.name;
  EXPECT_EQ(ZorvexGetLastStatus(), ZorvexStatusOk);
  // Every row expects ZorvexCloseSource to return 44, so each identification is tied to exactly
  // one 44-byte read.
  EXPECT_EQ(ZorvexCloseSource(source.release()), 44u) << "identification reads 44 bytes";
}

INSTANTIATE_TEST_SUITE_P(
    Signatures, Identify,
    testing::Values(
        IdentifyCase{"bmp", Header({'B', 'M'}), ZorvexFormatBmp},
        IdentifyCase{"pax", Header({'P', 'A', 'X'}), ZorvexFormatPax},
        IdentifyCase{"gif89", Header({'G', 'I', 'F', '8', '9', 'a'}), ZorvexFormatGif},
        IdentifyCase{"gif87", Header({'G', 'I', 'F', '8', '7', 'a'}), ZorvexFormatGif},
        IdentifyCase{"gif other", Header({'G', 'I', 'F', '8', '8', 'a'}), ZorvexFormatUnknown},
        IdentifyCase{"jfif", Header({0xFF, 0xD8, 0xFF, 0xE0}), ZorvexFormatJpeg},
        IdentifyCase{"jpeg dqt", Header({0xFF, 0xD8, 0xFF, 0xDB}), ZorvexFormatJpeg},
        IdentifyCase{"pcx 0", Header({0x0A, 0x00}), ZorvexFormatPcx},
        IdentifyCase{"pcx 2", Header({0x0A, 0x02}), ZorvexFormatPcx},
        IdentifyCase{"pcx 3", Header({0x0A, 0x03}), ZorvexFormatPcx},
        IdentifyCase{"pcx 5", Header({0x0A, 0x05}), ZorvexFormatPcx},
        IdentifyCase{"pcx 4 is not", Header({0x0A, 0x04}), ZorvexFormatUnknown},
        IdentifyCase{"tiff mm", Header({'M', 'M', 0, 42}), ZorvexFormatTiff},
        IdentifyCase{"tiff ii", Header({'I', 'I', 42, 0}), ZorvexFormatTiff},
        IdentifyCase{"png", Header({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}), ZorvexFormatPng},
        IdentifyCase{"wmf", Header({0x01, 0x00, 0x09, 0x00, 0x00}), ZorvexFormatWmf},
        IdentifyCase{"placeable wmf", Header({0xD7, 0xCD, 0xC6, 0x9A}), ZorvexFormatWmf},
        IdentifyCase{"emf", EmfHeader(), ZorvexFormatEmf},
        IdentifyCase{"psd", Header({'8', 'B', 'P', 'S'}), ZorvexFormatPsd},
        IdentifyCase{"tla1", Header({'T', 'L', 'A', 0x01}), ZorvexFormatTla1},
        IdentifyCase{"tlau", Header({'T', 'L', 'A', 'U'}), ZorvexFormatTlaU},
        IdentifyCase{"wbmp", Header({0x00, 0x00}), ZorvexFormatWbmp},
        IdentifyCase{"nothing", Header({0x12, 0x34}), ZorvexFormatUnknown},
        // Earlier rows win: "BM" before the EMF field at 40, "MM" likewise.
        IdentifyCase{"bmp over emf", [] { auto b = EmfHeader(); b[0] = 'B'; b[1] = 'M'; return b; }(),
                     ZorvexFormatBmp},
        IdentifyCase{"wmf before wbmp", Header({0x01, 0x00, 0x09, 0x00, 0x00}), ZorvexFormatWmf}),
    [](const testing::TestParamInfo<IdentifyCase>& info) {
      // gtest parameter names may hold only letters, digits and underscores. "gif other" becomes
      // "gif_other" and "pcx 4 is not" becomes "pcx_4_is_not".
      std::string name = info.param.name;
      for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

// Even with a valid BM signature, any input below 44 bytes is Unknown and leaves ReadFailed. A
// short read is a failure, not merely an unrecognised header.
TEST(IdentifyShort, FewerThan44BytesIsNeverIdentified) {
  for (std::size_t size : {std::size_t{1}, std::size_t{2}, std::size_t{40}, std::size_t{43}}) {
    // Taking the max with 2 keeps room for the two signature bytes that Header copies. resize then
    // trims to the tested size, so size 1 keeps only 'B'.
    auto bytes = Header({'B', 'M'}, std::max<std::size_t>(size, 2));
    bytes.resize(size);
    auto source = MemorySource(bytes);
    EXPECT_EQ(ZorvexIdentifyFormat(source.get()), ZorvexFormatUnknown) << size;
    EXPECT_EQ(ZorvexGetLastStatus(), ZorvexStatusReadFailed) << size;
  }
}

// The bytes 00 00 02 carry the WBMP signature. Only a file source whose name ends in ".tga", in
// any letter case, turns them into TGA. "picture.tga.bmp", "picture.tgax" and a bare "tga" with no
// dot all stay WBMP.
TEST(IdentifyTga, TwoZeroBytesInAFileNamedTga) {
  const auto bytes = Header({0x00, 0x00, 0x02});
  struct Case { const char* name; ZorvexFormat expected; };
  for (const Case& c : {Case{"picture.TGA", ZorvexFormatTga}, Case{"picture.tga", ZorvexFormatTga},
                        Case{"picture.Tga", ZorvexFormatTga}, Case{"picture.tga.bmp", ZorvexFormatWbmp},
                        Case{"picture.wbmp", ZorvexFormatWbmp}, Case{"picture.tgax", ZorvexFormatWbmp},
                        Case{"tga", ZorvexFormatWbmp}}) {
    TempFile file(c.name, bytes);
    void* source = ZorvexOpenFileSource(file.Path().c_str());
    ASSERT_NE(source, nullptr) << c.name;
    EXPECT_EQ(ZorvexIdentifyFormat(source), c.expected) << c.name;
    EXPECT_EQ(ZorvexCloseSource(source), 44u) << c.name;
  }
  // Memory sources have no name: the same bytes stay WBMP.
  auto source = MemorySource(bytes);
  EXPECT_EQ(ZorvexIdentifyFormat(source.get()), ZorvexFormatWbmp);
}

// The name field of a source holds 260 characters; the rule must see the whole name.
TEST(IdentifyTga, ExtensionOfAPathLongerThanTheNameField) {
  // The file is created under a short name and then copied below two 120-character directories.
  // The full path therefore exceeds the 260-character name field.
  TempFile file("short.tga", Header({0x00, 0x00, 0x02}));
  const std::filesystem::path deep = std::filesystem::path(file.Path()).parent_path() /
                                     std::string(120, 'd') / std::string(120, 'e');
  std::filesystem::create_directories(deep);
  for (const char* name : {"picture.tga", "picture.TGA", "picture.wbmp"}) {
    const std::string longPath = (deep / name).string();
    // Guards the premise of the test: if the path were not longer than 260 characters, the
    // extension would sit inside the name field anyway.
    ASSERT_GT(longPath.size(), 260u);
    std::filesystem::copy_file(file.Path(), longPath);
    void* source = ZorvexOpenFileSource(longPath.c_str());
    ASSERT_NE(source, nullptr) << name;
    // Both spellings of the .tga extension expect TGA. The .wbmp name shows the same bytes still
    // fall back to WBMP.
    const bool tga = std::strcmp(name, "picture.wbmp") != 0;
    EXPECT_EQ(ZorvexIdentifyFormat(source), tga ? ZorvexFormatTga : ZorvexFormatWbmp) << name;
    ZorvexCloseSource(source);
  }
}

// 01 02 matches no signature, so the .tga name alone identifies nothing. The status stays Ok
// because all 44 bytes were read: an unrecognised header is not an error.
TEST(IdentifyTga, ExtensionAloneIdentifiesNothing) {
  TempFile file("picture.tga", Header({0x01, 0x02}));
  void* source = ZorvexOpenFileSource(file.Path().c_str());
  EXPECT_EQ(ZorvexIdentifyFormat(source), ZorvexFormatUnknown);
  EXPECT_EQ(ZorvexGetLastStatus(), ZorvexStatusOk);
  ZorvexCloseSource(source);
}

// Seeking to 10 puts the BM signature at the read position, so the first call finds BMP.
// Identification does not rewind, so each later call starts where the previous one stopped. The
// second call then sees only 0x11 filler, and the third runs out of bytes and reports ReadFailed.
TEST(IdentifyPosition, ReadsFromTheCurrentPositionWithoutRewinding) {
  auto bytes = Header({0x00, 0x00}, 100);
  bytes[10] = 'B';
  bytes[11] = 'M';
  auto source = MemorySource(bytes);
  ASSERT_EQ(ZorvexSeekSource(source.get(), 10, ZorvexSeekSet), 1);
  EXPECT_EQ(ZorvexIdentifyFormat(source.get()), ZorvexFormatBmp);
  EXPECT_EQ(ZorvexIdentifyFormat(source.get()), ZorvexFormatUnknown) << "46 bytes on, no BM";
  EXPECT_EQ(ZorvexIdentifyFormat(source.get()), ZorvexFormatUnknown);
  EXPECT_EQ(ZorvexGetLastStatus(), ZorvexStatusReadFailed) << "only 12 bytes were left";
}

}  // namespace
