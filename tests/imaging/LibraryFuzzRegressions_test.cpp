// Replays the inputs kept under tests/fuzz/regressions/{jpeg,png,tiff} through the same code
// the JPEG, PNG and TIFF fuzz targets run; under the sanitizer build any out-of-bounds access
// or leak fails the test.
#include "../fuzz/LibraryFuzzBodies.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Pairs a folder name under tests/fuzz/regressions with the fuzz body that reads those bytes; the
// name also labels the generated test.
struct Target {
  const char* name;
  void (*body)(const std::uint8_t*, std::size_t);
};

class LibraryFuzzRegressions : public testing::TestWithParam<Target> {};

TEST_P(LibraryFuzzRegressions, EveryKeptInputRunsCleanly) {
  const Target& t = GetParam();
  // PICTAVO_SOURCE_DIR comes from the build, so the folder is found wherever the test binary runs.
  const fs::path dir = fs::path(PICTAVO_SOURCE_DIR) / "tests" / "fuzz" / "regressions" / t.name;
  std::vector<fs::path> files;
  if (fs::is_directory(dir)) {
    for (const auto& e : fs::directory_iterator(dir)) {
      if (e.is_regular_file()) files.push_back(e.path());
    }
  }
  // A missing or empty folder fails the test rather than letting it pass with nothing replayed.
  ASSERT_FALSE(files.empty()) << "no regression inputs for " << t.name;
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    std::ifstream in(file, std::ios::binary);
    const std::vector<std::uint8_t> data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Taking the global block count just before each input makes the check per file, so a leak is
    // tied to the input named by SCOPED_TRACE.
    const SIZE_T blocks = GlobalLiveBlockCount();
    t.body(data.data(), data.size());
    EXPECT_EQ(GlobalLiveBlockCount(), blocks) << "every block is released";
  }
}

// The name generator turns each target's folder name into the test's suffix, giving
// Readers/LibraryFuzzRegressions.EveryKeptInputRunsCleanly/jpeg and so on.
INSTANTIATE_TEST_SUITE_P(Readers, LibraryFuzzRegressions,
                         testing::Values(Target{"jpeg", fuzzbodies::ReadJpeg},
                                         Target{"png", fuzzbodies::ReadPng},
                                         Target{"tiff", fuzzbodies::ReadTiff}),
                         [](const testing::TestParamInfo<Target>& info) { return std::string(info.param.name); });

}  // namespace
