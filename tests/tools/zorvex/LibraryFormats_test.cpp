// `zorvex decode` and `zorvex info` on JPEG, PNG and TIFF fixtures: the tool must hand each
// file to its reader and write exactly what the reader returns.
#include "ToolRunner.h"
#include "../../imaging/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using testsupport::OwnedBlock;
using testsupport::OwnedSource;
using tooltest::Image;
using tooltest::RunTool;

// Joins the build's PICTAVO_FIXTURES folder and a relative path, so "png/a.png" becomes that
// folder followed by "/png/a.png".
std::string Fixture(const char* relative) { return std::string(PICTAVO_FIXTURES) + "/" + relative; }

// What the library itself reads from the file, as red, green, blue (and alpha at 32 bits).
std::vector<std::uint8_t> LibraryRead(const std::string& path, ZorvexFormat format, int bits) {
  OwnedSource source(ZorvexOpenFileSource(path.c_str()));
  std::int32_t width = 0, height = 0;
  RGBQUAD palette[256];
  OwnedBlock pixels;
  switch (format) {
    case ZorvexFormatJpeg: pixels.reset(ZorvexReadJpeg(source.get(), &width, &height, bits)); break;
    case ZorvexFormatPng: pixels.reset(ZorvexReadPng(source.get(), &width, &height, bits, palette)); break;
    // Any format other than JPEG or PNG goes to the TIFF reader, so adding a format to Case also
    // needs its own branch here.
    default: pixels.reset(ZorvexReadTiff(source.get(), &width, &height, bits, palette, 0)); break;
  }
  // EXPECT rather than ASSERT lets the test keep running; the empty vector returned next makes the
  // caller's comparison fail instead of reading through a null block.
  EXPECT_NE(pixels, nullptr) << path << " at " << bits;
  if (pixels == nullptr) return {};
  // Widened to size_t before multiplying so that large dimensions cannot overflow int.
  const std::size_t count = static_cast<std::size_t>(width) * height;
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < count; ++i) {
    if (bits == 8) {
      // JPEG's 8-bit output is grey levels; the others index their palette.
      const BYTE v = pixels.get()[i];
      // The palette holds 256 entries, so every 8-bit index is in range; a JPEG grey value v
      // becomes red, green and blue all equal to v.
      const RGBQUAD q = format == ZorvexFormatJpeg ? RGBQUAD{v, v, v, 0} : palette[v];
      out.insert(out.end(), {q.rgbRed, q.rgbGreen, q.rgbBlue});
    } else {
      // At 24 or 32 bits each pixel is bits / 8 bytes, copied unchanged; for example, at 32 bits
      // pixel 2 starts at byte 8.
      const BYTE* p = pixels.get() + i * (bits / 8);
      out.insert(out.end(), p, p + bits / 8);
    }
  }
  return out;
}

// A fixture, the reader whose output the tool must reproduce, and each bit depth the tool is asked
// for, in order.
struct Case {
  const char* fixture;
  ZorvexFormat format;
  std::vector<int> depths;
};

class LibraryFormats : public testing::TestWithParam<Case> {};

TEST_P(LibraryFormats, DecodeWritesWhatTheReaderReturns) {
  const Case& c = GetParam();
  ASSERT_TRUE(std::filesystem::exists(tooltest::ToolPath())) << tooltest::ToolPath();
  // The temporary file only supplies a writable folder; its parent holds the decoded output and
  // the runner's stdout and stderr files.
  testsupport::TempFile scratch("placeholder", {});
  const std::string dir = std::filesystem::path(scratch.Path()).parent_path();
  const std::string file = Fixture(c.fixture);
  for (int bits : c.depths) {
    // Every depth writes to the same path, so each run overwrites the previous run's picture.
    const std::string out = dir + "/out.png";
    const auto run = RunTool({"decode", file, out, "--bits", std::to_string(bits)}, dir);
    ASSERT_EQ(run.exitCode, 0) << c.fixture << " at " << bits << ": " << run.err;
    Image image;
    ASSERT_TRUE(tooltest::ReadPngRgba(out, &image));
    const std::vector<std::uint8_t> expected = LibraryRead(file, c.format, bits);
    // The PNG is always read back as four bytes per pixel, so at 8 and 24 bits only red, green and
    // blue are kept; this matches the three bytes per pixel that LibraryRead returns at those
    // depths.
    const int channels = bits == 32 ? 4 : 3;
    std::vector<std::uint8_t> written;
    for (std::size_t i = 0; i < image.bytes.size(); i += 4) {
      written.insert(written.end(), image.bytes.begin() + i, image.bytes.begin() + i + channels);
    }
    EXPECT_EQ(written, expected) << c.fixture << " at " << bits;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, LibraryFormats,
    testing::Values(Case{"jpeg/two-comments-and-exif.jpg", ZorvexFormatJpeg, {24, 8}},
                    Case{"png/rgba-with-ztxt-after-image-data.png", ZorvexFormatPng, {24, 32}},
                    Case{"tiff/palette-4-bit-lzw-300dpi.tif", ZorvexFormatTiff, {24, 32, 8}}),
    [](const testing::TestParamInfo<Case>& info) {
      // Each format appears only once in the list, which keeps the generated test names unique as
      // gtest requires.
      return std::string(info.param.format == ZorvexFormatJpeg  ? "Jpeg"
                         : info.param.format == ZorvexFormatPng ? "Png"
                                                                : "Tiff");
    });

TEST(ZorvexInfo, PrintsWhatTheInformationCallsReport) {
  ASSERT_TRUE(std::filesystem::exists(tooltest::ToolPath())) << tooltest::ToolPath();
  testsupport::TempFile scratch("placeholder", {});
  const std::string dir = std::filesystem::path(scratch.Path()).parent_path();
  struct Expectation {
    const char* fixture;
    std::vector<std::string> lines;
  };
  // Each expected line is looked up as a substring of stdout, so the order of the lines and any
  // extra output do not matter.
  const Expectation expectations[] = {
      {"jpeg/two-comments-and-exif.jpg",
       {"format\tJPEG\n", "size\t64 x 48\n", "bits\t24\n", "comments\t2\n", "comment 0\tone\n",
        "comment 1\t\n", "markers\t1\n", "marker 0\tAPP1, 8 bytes\n"}},
      {"png/rgba-with-ztxt-after-image-data.png",
       {"format\tPNG\n", "size\t40 x 30\n", "bit depth\t8\n", "colour type\t6\n", "texts\t1\n",
        "text 0\tComment (compressed)\tafter the image data\n"}},
      {"tiff/palette-4-bit-lzw-300dpi.tif",
       {"format\tTIFF\n", "size\t8 x 6\n", "resolution\t300 x 300, unit 2\n", "bits\t4\n"}},
  };
  for (const Expectation& e : expectations) {
    const auto run = RunTool({"info", Fixture(e.fixture)}, dir);
    EXPECT_EQ(run.exitCode, 0) << e.fixture << ": " << run.err;
    for (const std::string& line : e.lines) {
      EXPECT_NE(run.out.find(line), std::string::npos) << e.fixture << " lacks " << line << run.out;
    }
  }
  // A missing file must fail with exit code 1 and exactly this one line on stderr.
  const auto notOne = RunTool({"info", "/nonexistent.jpg"}, dir);
  EXPECT_EQ(notOne.exitCode, 1);
  EXPECT_EQ(notOne.err, "status 2\n");
}

}  // namespace
