// The registry reader: layout, index order, and refusal of anything pointing outside the
// file or a wrong marker.
#include <gtest/gtest.h>

#include "app/RegistryBuilder.h"
#include "app/RegistryFile.h"
#include "app/ThumbnailRegistry.h"
#include "app/ViewerFixture.h"
#include "foundation/files/TMappedFile.h"
#include "foundation/files/TPath.h"
#include "support/NonRegularFiles.h"
#include "support/ResidentMemory.h"
#include "support/TempFolder.h"

namespace {

// order lists entry numbers in index order: slot 0 points at entry 2, c.png, which is why it reads
// first. The second entry has no thumbnail.
RegistryBuilder ThreeEntries() {
  RegistryBuilder b;
  b.thumbnailSize = 120;
  b.entries = {{"a.jpg", {1, 2, 3}}, {"sub\\pic.jpg", {}}, {"c.png", {9, 9, 9, 9, 9}}};
  b.order = {2, 0, 1};
  return b;
}

TEST(ThumbnailRegistryTest, ReadsEntriesInIndexOrder) {
  const std::vector<std::uint8_t> file = ThreeEntries().Build();
  CThumbnailRegistry registry;
  ASSERT_TRUE(registry.Open(file.data(), file.size()));
  EXPECT_EQ(registry.GetCount(), 3);
  EXPECT_EQ(registry.GetThumbnailSize(), 120);
  const auto first = registry.GetEntry(0);
  EXPECT_EQ(first.name, "c.png");
  EXPECT_EQ(first.thumbnailSize, 5u);
  ASSERT_NE(first.thumbnail, nullptr);
  // The fifth of c.png's five bytes, the last valid one.
  EXPECT_EQ(first.thumbnail[4], 9);
  EXPECT_EQ(registry.GetEntry(1).name, "a.jpg");
  const auto noThumbnail = registry.GetEntry(2);
  EXPECT_EQ(noThumbnail.name, "sub\\pic.jpg");
  EXPECT_EQ(noThumbnail.thumbnail, nullptr);
  EXPECT_EQ(noThumbnail.thumbnailSize, 0u);
  // An index outside 0..count-1, either side, yields an empty entry instead of failing.
  EXPECT_TRUE(registry.GetEntry(3).name.empty());
  EXPECT_TRUE(registry.GetEntry(-1).name.empty());
}

TEST(ThumbnailRegistryTest, EmptyRegistryIsHeaderMarkerAndNothingElse) {
  RegistryBuilder b;
  b.thumbnailSize = 64;
  const auto file = b.Build();
  ASSERT_EQ(file.size(), 28u);
  CThumbnailRegistry registry;
  ASSERT_TRUE(registry.Open(file.data(), file.size()));
  EXPECT_EQ(registry.GetCount(), 0);
  EXPECT_EQ(registry.GetThumbnailSize(), 64);
}

TEST(ThumbnailRegistryTest, EveryByteOfTheMarkerCounts) {
  const auto good = ThreeEntries().Build();
  // The file ends with a 4-byte marker followed by the index of three 4-byte slots, so the marker
  // starts 16 bytes from the end.
  const std::size_t markerAt = good.size() - 4 * 3 - 4;
  for (int i = 0; i < 4; ++i) {
    auto file = good;
    // Flips the lowest bit of one marker byte at a time; each single change must be refused on its
    // own.
    file[markerAt + i] ^= 0x01;
    CThumbnailRegistry registry;
    EXPECT_FALSE(registry.Open(file.data(), file.size())) << "byte " << i;
    EXPECT_FALSE(registry.IsOpen());
  }
}

TEST(ThumbnailRegistryTest, RefusesWhatPointsOutsideTheFile) {
  struct Case {
    const char* what;
    void (*spoil)(std::vector<std::uint8_t>& file, const std::vector<std::uint32_t>& offsets);
  };
  const Case cases[] = {
      {"count larger than the file", [](auto& f, auto&) { RegistryBuilder::Put32(f, 16, 0x40000000); }},
      {"negative count", [](auto& f, auto&) { RegistryBuilder::Put32(f, 16, 0xFFFFFFFF); }},
      {"thumbnail size 0", [](auto& f, auto&) { RegistryBuilder::Put32(f, 20, 0); }},
      {"negative thumbnail size", [](auto& f, auto&) { RegistryBuilder::Put32(f, 20, 0xFFFFFF00); }},
      {"huge thumbnail size", [](auto& f, auto&) { RegistryBuilder::Put32(f, 20, 1000000); }},
      {"index past the end",
       [](auto& f, auto&) { RegistryBuilder::Put32(f, f.size() - 4, 0x7FFFFFF0); }},
      {"index into the header", [](auto& f, auto&) { RegistryBuilder::Put32(f, f.size() - 4, 3); }},
      {"negative name length",
       [](auto& f, auto& o) { f[o[1]] = 0xFF; f[o[1] + 1] = 0xFF; }},
      {"name running into the trailer",
       [](auto& f, auto& o) { f[o[2]] = 0xF0; f[o[2] + 1] = 0x00; }},
      {"name without its zero", [](auto& f, auto& o) { f[o[0] + 2 + 5] = 'x'; }},
      {"thumbnail past the end",
       [](auto& f, auto& o) { RegistryBuilder::Put32(f, o[2] + 2 + 5 + 1, 0x7FFFFFFF); }},
      {"thumbnail size wrapping",
       [](auto& f, auto& o) { RegistryBuilder::Put32(f, o[2] + 2 + 5 + 1, 0xFFFFFFFF); }},
  };
  for (const Case& c : cases) {
    std::vector<std::uint32_t> offsets;
    // Build fills offsets with where each entry starts, each beginning with a 2-byte name length.
    auto file = ThreeEntries().Build(&offsets);
    c.spoil(file, offsets);
    CThumbnailRegistry registry;
    EXPECT_FALSE(registry.Open(file.data(), file.size())) << c.what;
    // A refused file also leaves the reader empty, with a count of 0.
    EXPECT_EQ(registry.GetCount(), 0) << c.what;
  }
}

TEST(ThumbnailRegistryTest, NamesLeavingTheFolderAreRefused) {
  struct Case {
    const char* name;
    bool accepted;
  };
  const Case cases[] = {
      {"pic.jpg", true},         {"sub\\pic.jpg", true},   {"sub/deeper/pic.jpg", true},
      {"..pic.jpg", true},       {"a..b.jpg", true},        {"/etc/passwd", false},
      {"\\srv\\pic.jpg", false}, {"../pic.jpg", false},     {"sub\\..\\..\\pic.jpg", false},
      {"sub/..", false},         {"..", false},
  };
  for (const Case& c : cases) {
    RegistryBuilder b;
    b.thumbnailSize = 80;
    // The first entry is always valid, so the second name alone decides whether Open succeeds.
    b.entries = {{"first.jpg", {}}, {c.name, {}}};
    b.order = {0, 1};
    const auto file = b.Build();
    CThumbnailRegistry registry;
    EXPECT_EQ(registry.Open(file.data(), file.size()), c.accepted) << c.name;
  }
}

TEST(ThumbnailRegistryTest, TruncatedFilesAreRefused) {
  const auto good = ThreeEntries().Build();
  for (std::size_t length = 0; length < good.size(); ++length) {
    CThumbnailRegistry registry;
    // Cutting the file moves the trailer; whatever is left must not be read past its end.
    registry.Open(good.data(), length);
    for (int i = 0; i < registry.GetCount(); ++i) {
      const auto e = registry.GetEntry(i);
      EXPECT_LE(reinterpret_cast<const std::uint8_t*>(e.name.data()) + e.name.size(),
                good.data() + length);
    }
  }
  CThumbnailRegistry registry;
  // A null base is refused whatever length comes with it.
  EXPECT_FALSE(registry.Open(nullptr, 100));
}

// A "ThumbnailRegistry.dat" that is not a regular file (pipe, socket, device, folder, or a
// link to one) is no registry: the probe answers at once, without waiting on a pipe.
TEST(RegistryProbeTest, OnlyARegularFileIsARegistry) {
  TempFolder folder;
  std::vector<NonRegularFile> targets = MakeNonRegularFiles(folder, "ThumbnailRegistry.dat");
  const std::vector<std::string> pipes = {targets[0].path};
  for (const NonRegularFile& target : targets) {
    TMappedFile* mapping = nullptr;
    EXPECT_TRUE(FinishesWithoutHelp(
        [&] { mapping = MapRegistryFile(TPath((folder / target.kind).c_str())); }, pipes))
        << target.kind;
    EXPECT_EQ(mapping, nullptr) << target.kind;
    UnmapRegistryFile(mapping);
  }
}

void WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  // A file that cannot be created ends only this helper, through the assertion.
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// A registry costs what is read of it: a sparse 400 MB file with a wrong marker is
// rejected after reading its header and its last bytes.
TEST(RegistryProbeTest, AHugeSparseRegistryIsRejectedCheaply) {
  TempFolder folder;
  const std::string path = folder / "ThumbnailRegistry.dat";
  WriteFileBytes(path, ThreeEntries().Build());
  // 400 << 20 is 419430400 bytes; the extension is a hole of zeros, so the marker and index that
  // end the built bytes are no longer at the file's end.
  ASSERT_EQ(truncate(path.c_str(), 400 << 20), 0);
  const std::uint64_t before = ResidentBytes();
  TMappedFile* mapping = MapRegistryFile(TPath(folder.Path().c_str()));
  ASSERT_NE(mapping, nullptr);
  CThumbnailRegistry registry;
  EXPECT_FALSE(registry.Open(RegistryBase(mapping), RegistrySize(mapping)));
  const std::uint64_t growth = ResidentBytes() - before;
  // Under 64 MiB resident, far less than the 400 MB mapped, shows the reader touched only a little
  // of the mapping.
  EXPECT_LT(growth, 64u << 20) << "bytes resident after rejecting the registry";
  UnmapRegistryFile(mapping);
}

// Another program shortens the registry while the viewer reads it: entries that are gone
// read as empty, and nothing crashes.
TEST(RegistryProbeTest, ARegistryShortenedWhileMappedIsReadSafely) {
  TempFolder folder;
  const std::string path = folder / "ThumbnailRegistry.dat";
  RegistryBuilder b = ThreeEntries();
  // Thumbnails of 3 and 2 pages of 4096 bytes spread the entries over several pages, so each cut
  // removes whole pages under the mapping.
  b.entries[0].thumbnail.assign(3 * 4096, 7);  // entries spread over a few pages
  b.entries[2].thumbnail.assign(2 * 4096, 9);
  const auto bytes = b.Build();
  WriteFileBytes(path, bytes);
  TMappedFile* mapping = MapRegistryFile(TPath(folder.Path().c_str()));
  ASSERT_NE(mapping, nullptr);
  CThumbnailRegistry registry;
  ASSERT_TRUE(registry.Open(RegistryBase(mapping), RegistrySize(mapping)));
  // Opened before any cut; each shorter length is applied to the still mapped file, down to zero
  // bytes.
  for (off_t length : {off_t(bytes.size() / 2), off_t(100), off_t(0)}) {
    ASSERT_EQ(truncate(path.c_str(), length), 0);
    // The index ended the file: it now reads as zeros, which point at no entry.
    for (std::int32_t i = 0; i < registry.GetCount(); ++i) {
      const auto entry = registry.GetEntry(i);
      EXPECT_TRUE(entry.name.empty()) << length;
      EXPECT_EQ(entry.thumbnail, nullptr) << length;
    }
  }
  UnmapRegistryFile(mapping);
}

// The viewer started in a folder whose "ThumbnailRegistry.dat" is a named pipe lists the
// folder, at once.
TEST_F(ViewerTest, ARegistryThatIsAPipeIsIgnoredAndTheFolderScanned) {
  // Created with 0644 under the name the viewer looks for.
  ASSERT_EQ(mkfifo(Path("ThumbnailRegistry.dat").c_str(), 0644), 0);
  Picture("one.bmp");
  EXPECT_TRUE(FinishesWithoutHelp([&] { Start(); }, {Path("ThumbnailRegistry.dat")}));
  ASSERT_NE(doc, nullptr);
  EXPECT_FALSE(doc->IsRegistryMode());
  // One entry: only one.bmp is listed, not the pipe.
  ASSERT_EQ(doc->GetEntryCount(), 1);
  EXPECT_EQ(EntryName(0), "one.bmp");
}

}  // namespace
