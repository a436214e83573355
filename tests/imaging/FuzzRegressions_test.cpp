// Replays the inputs kept under tests/fuzz/regressions through the same code the fuzz
// targets run; under the sanitizer build any out-of-bounds access or leak fails the test.
#include "../fuzz/FuzzBodies.h"
#include "../fuzz/PcxPsdTgaBodies.h"
#include "platform/kernel/GlobalMemory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Collects the regular files in the target's folder under tests/fuzz/regressions in the source
// tree. A missing folder gives an empty list, and the test then fails instead of passing with
// nothing run.
std::vector<fs::path> Inputs(const char* target) {
  std::vector<fs::path> files;
  const fs::path dir = fs::path(PICTAVO_SOURCE_DIR) / "tests" / "fuzz" / "regressions" / target;
  if (fs::is_directory(dir)) {
    for (const auto& e : fs::directory_iterator(dir)) {
      if (e.is_regular_file()) files.push_back(e.path());
    }
  }
  return files;
}

// Reads the whole file as raw bytes. istreambuf_iterator in binary mode keeps every byte,
// including zeros and newline bytes.
std::vector<std::uint8_t> Bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Pairs a regression folder name with the fuzz body that replays the inputs kept in it.
struct Target {
  const char* name;
  void (*body)(const std::uint8_t*, std::size_t);
};

TEST(FuzzRegressions, EveryKeptInputRunsCleanly) {
  for (const Target& t : {Target{"bmp", fuzzbodies::ReadBmp}, Target{"identify", fuzzbodies::Identify},
                          Target{"pcx", fuzzbodies::ReadPcx}, Target{"psd", fuzzbodies::ReadPsd},
                          Target{"tga", fuzzbodies::ReadTga}}) {
    const auto files = Inputs(t.name);
    ASSERT_FALSE(files.empty()) << "no regression inputs for " << t.name;
    for (const fs::path& file : files) {
      SCOPED_TRACE(file.filename().string());
      const auto data = Bytes(file);
      // The live block count is taken just before each body runs, so a block left allocated by
      // that one input shows up as a difference after it.
      const SIZE_T blocks = GlobalLiveBlockCount();
      t.body(data.data(), data.size());
      EXPECT_EQ(GlobalLiveBlockCount(), blocks) << "every block is released";
    }
  }
}

}  // namespace
