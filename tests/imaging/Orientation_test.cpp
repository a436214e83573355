/*
 * Checks that ZorvexGetOrientation reports the Exif or TIFF orientation value from memory and file
 * sources, and that the JPEG and TIFF readers still return the stored pixels unrotated. Damaged
 * input is built from one 38-byte big-endian TIFF structure that each DamageTable entry alters in
 * place; each damaged copy is tried bare and inside the Exif APP1 block of a plain JPEG. Every
 * kind of damage is expected to fall back to 1 with status Ok, while a null source gives 0 and
 * ZorvexStatusBadArgument.
 */
#include "TestSupport.h"
#include "support/OrientedPictures.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using testsupport::MemorySource;
using testsupport::OwnedBlock;
using testsupport::OwnedSource;
using testsupport::TempFile;

// EXPECT_NE records a null source without stopping, so the orientation call still runs on it and
// its result is returned.
std::int32_t OrientationOf(const std::vector<BYTE>& bytes) {
  OwnedSource source = MemorySource(bytes);
  EXPECT_NE(source, nullptr);
  return ZorvexGetOrientation(source.get());
}

TEST(OrientationTest, EveryExifValueIsReportedInEitherByteOrderAndThePositionIsKept) {
  for (const bool little : {false, true}) {
    for (int value = 1; value <= 8; ++value) {
      SCOPED_TRACE("value " + std::to_string(value) + (little ? " little-endian" : " big-endian"));
      const std::vector<BYTE> jpeg = oriented::OrientedJpeg(value, little);
      OwnedSource source = MemorySource(jpeg);
      // The source is moved to offset 7 before the orientation is read; the test then expects
      // ZorvexCloseSource to return that same 7.
      ASSERT_EQ(ZorvexSeekSource(source.get(), 7, ZorvexSeekSet), 1);
      EXPECT_EQ(ZorvexGetOrientation(source.get()), value);
      EXPECT_EQ(ZorvexGetLastStatus(), ZorvexStatusOk);
      // release hands the source to ZorvexCloseSource so that OwnedSource does not close it a
      // second time.
      EXPECT_EQ(ZorvexCloseSource(source.release()), 7u);

      TempFile file("photo.jpg", jpeg);
      OwnedSource fileSource(ZorvexOpenFileSource(file.Path().c_str()));
      EXPECT_EQ(ZorvexGetOrientation(fileSource.get()), value) << "from a file";
    }
  }
}

TEST(OrientationTest, TheJpegReaderStillReturnsTheStoredPixels) {
  const std::vector<BYTE> jpeg = oriented::OrientedJpeg(6);
  OwnedSource source = MemorySource(jpeg);
  std::int32_t width = 0, height = 0;
  // Value 6 is stored, yet the reader returns the stored width, height and quarters, the same
  // corners the TIFF test expects for every tag value.
  OwnedBlock pixels(ZorvexReadJpeg(source.get(), &width, &height, 24));
  ASSERT_NE(pixels, nullptr);
  EXPECT_EQ(width, oriented::kStoredWidth);
  EXPECT_EQ(height, oriented::kStoredHeight);
  EXPECT_EQ(oriented::QuarterMismatch(pixels.get(), width, height, oriented::ExpectedTable()[0].corners), "");
}

TEST(OrientationTest, PicturesWithoutOrientationAreUpright) {
  const std::vector<BYTE> plain =
      oriented::EncodeJpeg(oriented::QuarterPixels(), oriented::kStoredWidth, oriented::kStoredHeight);
  EXPECT_EQ(OrientationOf(plain), 1) << "JPEG without Exif";
  // Sixty-four bytes beginning with 'B', 'M': neither a JPEG nor a TIFF, so upright.
  std::vector<BYTE> bmp(64, 0);
  bmp[0] = 'B';
  bmp[1] = 'M';
  EXPECT_EQ(OrientationOf(bmp), 1) << "not a JPEG or TIFF";
  // A null source gives 0, not the upright 1, and sets ZorvexStatusBadArgument.
  EXPECT_EQ(ZorvexGetOrientation(nullptr), 0);
  EXPECT_EQ(ZorvexGetLastStatus(), ZorvexStatusBadArgument);
}

// Damage done to a big-endian TIFF structure: header 0-7, entry count 8-9, the width entry
// 10-21, the orientation entry 22-33 (type 24-25, count 26-29, value 30-31), next link 34-37.
struct Damage {
  const char* name;
  std::function<void(std::vector<BYTE>&)> apply;
};

// Big-endian writes, matching the structure DamagedStructure builds with little set to false.
void Put16(std::vector<BYTE>& v, std::size_t at, std::uint16_t x) {
  v[at] = static_cast<BYTE>(x >> 8);
  v[at + 1] = static_cast<BYTE>(x);
}
// The high half goes first, at the lower offset.
void Put32(std::vector<BYTE>& v, std::size_t at, std::uint32_t x) {
  Put16(v, at, static_cast<std::uint16_t>(x >> 16));
  Put16(v, at + 2, static_cast<std::uint16_t>(x));
}

const std::vector<Damage>& DamageTable() {
  // Built once on first use and shared by both damage tests. Offsets follow the layout comment
  // above: 4 is the directory link in the header, 8 the entry count, 24, 26 and 30 the orientation
  // entry's type, count and value; 33 and 6 cut inside the directory and the header.
  static const std::vector<Damage> table = {
      {"directory past the end", [](auto& v) { Put32(v, 4, 5000); }},
      {"directory inside the header", [](auto& v) { Put32(v, 4, 4); }},
      {"directory offset that wraps", [](auto& v) { Put32(v, 4, 0xFFFFFFF0u); }},
      {"entry count past the end", [](auto& v) { Put16(v, 8, 0xFFFF); }},
      {"structure cut inside the directory", [](auto& v) { v.resize(33); }},
      {"structure cut inside the header", [](auto& v) { v.resize(6); }},
      {"value 0", [](auto& v) { Put16(v, 30, 0); }},
      {"value 9", [](auto& v) { Put16(v, 30, 9); }},
      {"value 65535", [](auto& v) { Put16(v, 30, 0xFFFF); }},
      {"orientation as a LONG", [](auto& v) { Put16(v, 24, 4); }},
      {"two orientation values", [](auto& v) { Put32(v, 26, 2); }},
      {"mixed byte-order mark", [](auto& v) { v[1] = 'I'; }},
      {"not 42", [](auto& v) { Put16(v, 2, 43); }},
  };
  return table;
}

std::vector<BYTE> DamagedStructure(const Damage& damage) {
  // A width entry (tag 256, type 4, value 64) and an orientation entry (type 3, value 6). Size 38
  // is an 8-byte header, a 2-byte count, two 12-byte entries and a 4-byte link.
  std::vector<BYTE> tiff = oriented::TiffStructure(
      {{256, 4, 1, 64}, {oriented::kOrientationTag, 3, 1, 6}}, /*little=*/false);
  EXPECT_EQ(tiff.size(), 38u);
  damage.apply(tiff);
  return tiff;
}

TEST(OrientationTest, DamagedExifBlocksAreIgnoredAndThePictureStillReads) {
  const std::vector<BYTE> plain =
      oriented::EncodeJpeg(oriented::QuarterPixels(), oriented::kStoredWidth, oriented::kStoredHeight);
  for (const Damage& damage : DamageTable()) {
    SCOPED_TRACE(damage.name);
    // The six-byte Exif marker with its two zero bytes comes before the TIFF structure.
    std::vector<BYTE> payload = {'E', 'x', 'i', 'f', 0, 0};
    const std::vector<BYTE> tiff = DamagedStructure(damage);
    payload.insert(payload.end(), tiff.begin(), tiff.end());
    const std::vector<BYTE> jpeg = oriented::WithApp1(plain, payload);
    // A damaged block is passed over without an error status, and the JPEG still decodes to a
    // non-null pixel block.
    EXPECT_EQ(OrientationOf(jpeg), 1);
    EXPECT_EQ(ZorvexGetLastStatus(), ZorvexStatusOk);
    OwnedSource source = MemorySource(jpeg);
    std::int32_t width = 0, height = 0;
    EXPECT_NE(OwnedBlock(ZorvexReadJpeg(source.get(), &width, &height, 24)), nullptr);
  }
}

TEST(OrientationTest, DamagedTiffDirectoriesAreIgnored) {
  for (const Damage& damage : DamageTable()) {
    SCOPED_TRACE(damage.name);
    EXPECT_EQ(OrientationOf(DamagedStructure(damage)), 1);
  }
  // A no-op damage gives 6, showing that each 1 above comes from the damage and not from the
  // structure itself.
  std::vector<BYTE> good = DamagedStructure({"none", [](auto&) {}});
  EXPECT_EQ(OrientationOf(good), 6) << "the undamaged structure is read";
}

TEST(OrientationTest, DamagedJpegMarkersAreIgnored) {
  const std::vector<BYTE> plain =
      oriented::EncodeJpeg(oriented::QuarterPixels(), oriented::kStoredWidth, oriented::kStoredHeight);
  const std::vector<BYTE> exif = oriented::ExifPayload(6);
  std::vector<BYTE> withoutZeros = exif;
  // Erasing bytes 4 and 5 drops the two zero bytes after the word Exif.
  withoutZeros.erase(withoutZeros.begin() + 4, withoutZeros.begin() + 6);
  // SOI, then an APP1 whose length runs far past the end of the file.
  std::vector<BYTE> overlong = {0xFF, 0xD8, 0xFF, 0xE1, 0xF0, 0x00};
  overlong.insert(overlong.end(), exif.begin(), exif.end());
  // SOI, then a marker length below two.
  const std::vector<BYTE> shortLength = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x01, 0xFF, 0xE1};
  // Exif after the first scan is not metadata of the picture.
  std::vector<BYTE> afterScan = plain;
  const std::vector<BYTE> tail = oriented::WithApp1({0xFF, 0xD8}, exif);
  // The start marker WithApp1 produced is skipped, and the block is put before the plain JPEG's
  // last two bytes, after its scan.
  afterScan.insert(afterScan.end() - 2, tail.begin() + 2, tail.end());

  EXPECT_EQ(OrientationOf(oriented::WithApp1(plain, withoutZeros)), 1) << "no zero bytes";
  EXPECT_EQ(OrientationOf(overlong), 1) << "block longer than the file";
  EXPECT_EQ(OrientationOf(shortLength), 1) << "length 1";
  EXPECT_EQ(OrientationOf(afterScan), 1) << "after the scan";
  EXPECT_EQ(OrientationOf({0xFF, 0xD8}), 1) << "nothing after the start marker";

  // An XMP block before the Exif one is passed over.
  std::vector<BYTE> xmp = {'h', 't', 't', 'p', ':', '/', '/', 'n', 's', 0};
  // The non-Exif APP1 block is met first, and 6 is still found in the Exif block after it.
  EXPECT_EQ(OrientationOf(oriented::WithApp1(oriented::WithApp1(plain, exif), xmp)), 6);
}

TEST(OrientationTest, TiffOrientationIsReportedAndTheReaderKeepsTheStoredPixels) {
  // The temporary file's path serves only as a prefix for the per-value TIFF names.
  testsupport::TempFile folder("unused", {});
  for (int value = 0; value <= 8; ++value) {
    SCOPED_TRACE("Orientation tag " + std::to_string(value));
    const std::string path = folder.Path() + "-" + std::to_string(value) + ".tif";
    ASSERT_TRUE(oriented::WriteOrientedTiff(path, value));
    OwnedSource source(ZorvexOpenFileSource(path.c_str()));
    ASSERT_NE(source, nullptr);
    // A stored tag of 0 is reported as the upright 1; values 1 to 8 come back as stored.
    EXPECT_EQ(ZorvexGetOrientation(source.get()), value == 0 ? 1 : value);
    std::int32_t width = 0, height = 0;
    OwnedBlock pixels(ZorvexReadTiff(source.get(), &width, &height, 24, nullptr, 0));
    ASSERT_NE(pixels, nullptr);
    ASSERT_EQ(width, oriented::kStoredWidth);
    ASSERT_EQ(height, oriented::kStoredHeight);
    EXPECT_EQ(oriented::QuarterMismatch(pixels.get(), width, height,
                                        oriented::ExpectedTable()[0].corners, 0),
              "");
    std::remove(path.c_str());
  }
}

}  // namespace
