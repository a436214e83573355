// Replays the inputs kept under tests/fuzz/regressions/archive through the fuzz target's own
// code; under the sanitizer build a read outside the bytes fails the test.
#include "fuzz/ArchiveFuzzBody.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Reads the file as raw bytes through a streambuf iterator, so no whitespace is skipped or
// translated.
std::vector<std::uint8_t> Bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const fs::path kFolder = fs::path(PICTAVO_SOURCE_DIR) / "tests" / "fuzz" / "regressions" / "archive";

TEST(ArchiveFuzzRegressions, EveryKeptInputRunsCleanly) {
  int count = 0;
  // directory_iterator throws if the folder is absent, so a missing folder fails the test instead
  // of passing.
  for (const auto& entry : fs::directory_iterator(kFolder)) {
    if (!entry.is_regular_file()) continue;
    SCOPED_TRACE(entry.path().filename().string());
    const auto data = Bytes(entry.path());
    // Whatever the body returns is ignored: only a crash or a sanitizer report fails an input.
    fuzzbodies::LoadArchive(data.data(), data.size());
    ++count;
  }
  // Keeps an empty or misplaced folder from passing with nothing replayed.
  EXPECT_GT(count, 0) << "no regression inputs in " << kFolder;
}

// The seeds are only worth fuzzing from if they are archives the reader accepts.
TEST(ArchiveFuzzRegressions, TheHandMadeSeedsLoad) {
  for (const char* name : {"hand-structured-native.bin", "hand-structured-swapped.bin"}) {
    SCOPED_TRACE(name);
    const auto data = Bytes(kFolder / name);
    ASSERT_GT(data.size(), 1u);
    // The first byte is not archive data: its bit of value 2 becomes the stream's third argument,
    // and the stream covers the remaining size - 1 bytes, which is why more than one byte is
    // required.
    TArchiveStream stream(data.data() + 1, static_cast<DWORD>(data.size() - 1), (data[0] & 2) != 0);
    TArchive archive(stream, true);
    TPath path;
    ASSERT_TRUE(path.Load(archive, "path", 0));
    EXPECT_TRUE(path.Text().View() == u"/home/ann/a.jpg");
    EXPECT_EQ(path.Kind(), 1);
    ASSERT_TRUE(archive.FindGroup("/list/items", 0));
    EXPECT_EQ(archive.ReadInt(0, "item", 3), 21);
    EXPECT_STREQ(archive.ReadText("", "name", 2).c_str(), "n2");
  }
  for (const char* name : {"hand-flat-native.bin", "hand-flat-swapped.bin"}) {
    SCOPED_TRACE(name);
    const auto data = Bytes(kFolder / name);
    ASSERT_GT(data.size(), 1u);
    TArchiveStream stream(data.data() + 1, static_cast<DWORD>(data.size() - 1), (data[0] & 2) != 0);
    // These seeds open with false where the ones above use true, and only their path is checked.
    TArchive archive(stream, false);
    TPath path;
    ASSERT_TRUE(path.Load(archive, "path", 0));
    EXPECT_TRUE(path.Text().View() == u"/srv/pic.png");
    EXPECT_EQ(path.Kind(), 2);
  }
}

TEST(ArchiveFuzzRegressions, HostileSeedsAreRefusedAtOnce) {
  for (const char* name : {"hand-sibling-cycle.bin", "hand-groups-sharing-children.bin"}) {
    SCOPED_TRACE(name);
    const auto data = Bytes(kFolder / name);
    ASSERT_GT(data.size(), 1u);
    // Skips the same leading byte, but passes false whatever that byte holds.
    TArchiveStream stream(data.data() + 1, static_cast<DWORD>(data.size() - 1), false);
    // The refusal must come from the constructor itself, before any group or value is read.
    EXPECT_THROW(TArchive(stream, true), TException);
  }
}

}  // namespace
