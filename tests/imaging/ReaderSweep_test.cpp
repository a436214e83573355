// Every picture of the shared PCX, PSD and TGA conformance folders through all three readers
// at both depths: files written by other programs, and the damaged ones the suites keep, must
// give either a whole buffer or a failure status, never a crash or a read out of bounds (this
// runs under the sanitizers). Pictures above 512 KB are left to the conformance check, which
// reads each once.
#include "ReaderTestSupport.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testsupport::Bytes;

fs::path ConformanceDir() {
  if (const char* dir = std::getenv("PICTAVO_CONFORMANCE")) return dir;
  const fs::path source = PICTAVO_SOURCE_DIR;
  for (const fs::path& candidate : {source / ".." / "shared" / "conformance",
                                    source / ".." / ".." / "shared" / "conformance"}) {
    if (fs::is_directory(candidate)) return candidate;
  }
  return source / ".." / "shared" / "conformance";
}

TEST(ReaderSweep, ConformancePicturesGiveABufferOrAStatus) {
  const fs::path root = ConformanceDir();
  if (!fs::is_directory(root)) {
    GTEST_SKIP() << "conformance folder " << root << " is missing: nothing swept";
  }
  struct ReaderRow {
    const char* name;
    testsupport::Reader read;
  };
  const ReaderRow readers[] = {{"pcx", ZorvexReadPcx}, {"psd", ZorvexReadPsd}, {"tga", ZorvexReadTga}};
  std::size_t files = 0;
  std::size_t decoded = 0;
  std::vector<fs::directory_entry> entries;
  for (const char* folder : {"pcx", "psd", "tga"}) {
    if (!fs::is_directory(root / folder)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
      std::string ext = entry.path().extension().string();
      for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (ext == ".pcx" || ext == ".psd" || ext == ".psb" || ext == ".pdd" || ext == ".tga") {
        entries.push_back(entry);
      }
    }
  }
  for (const auto& entry : entries) {
    if (!entry.is_regular_file() || entry.file_size() == 0 || entry.file_size() > (512u << 10)) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ++files;
    for (const ReaderRow& reader : readers) {
      for (std::int32_t bits : {24, 8}) {
        const SIZE_T blocks = GlobalLiveBlockCount();
        const std::int32_t nesting = ZorvexTestNesting();
        {
          const testsupport::Decoded got = testsupport::Decode(reader.read, bytes, bits);
          const std::string what = entry.path().string() + " " + reader.name + " at " + std::to_string(bits);
          if (got.pixels) {
            ++decoded;
            const std::size_t expected = static_cast<std::size_t>(got.width) * got.height * (bits / 8);
            EXPECT_EQ(GlobalSize(got.pixels.get()), expected) << what;
            // Only PCX hands back a buffer with a failure, and only for a stop or a row past
            // the last; neither can happen here.
            EXPECT_EQ(got.status, ZorvexStatusOk) << what;
          } else {
            EXPECT_NE(got.status, ZorvexStatusOk) << what;
          }
          EXPECT_EQ(ZorvexTestNesting(), nesting) << what;
        }
        EXPECT_EQ(GlobalLiveBlockCount(), blocks) << entry.path();
      }
    }
  }
  EXPECT_GT(files, 0u);
  std::printf("swept %zu files, %zu buffers decoded\n", files, decoded);
}

}  // namespace
