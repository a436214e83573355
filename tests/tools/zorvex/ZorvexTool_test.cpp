/*
 * Runs the built zorvex command-line tool as a child process through RunTool and checks its exit
 * code, stdout and stderr for the identify, decode, info and palette commands. Each test writes
 * its input pictures as TempFile objects and passes their folder as the working directory. For
 * decode, the test reads the written PPM or PNG back with ReadPnm or ReadPngRgba. SmallBmp
 * supplies one fixed 2 x 2 paletted picture, and kExpected holds its pixels as a decoder should
 * return them. Tests whose runs could block on an open pass a 20-second limit and check that no
 * signal ended the run.
 */
#include "ToolRunner.h"
#include "../../imaging/BmpBuilder.h"
#include "../../imaging/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using testsupport::BmpSpec;
using testsupport::BuildBmp;
using testsupport::TempFile;
using tooltest::Image;
using tooltest::RunTool;

class ZorvexTool : public testing::Test {
 protected:
  void SetUp() override {
    // Checked before every test, so a missing build fails once with its path instead of every
    // RunTool call failing with an unclear exit code.
    if (!std::filesystem::exists(tooltest::ToolPath())) {
      FAIL() << "the zorvex tool was not built: " << tooltest::ToolPath();
    }
  }
  // A 2 x 2 8-bit BMP: top row red green, bottom row blue white.
  static std::vector<BYTE> SmallBmp() {
    BmpSpec s;
    s.width = 2;
    s.height = 2;
    s.bitCount = 8;
    // Palette entries in 0xRRGGBB form: index 0 red, 1 green, 2 blue, 3 white. The rows below hold
    // indices into this table and are listed bottom row first, which is why {2, 3} is the
    // blue-white row.
    s.table = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
    s.coloursUsed = 4;
    s.rows = {{2, 3}, {0, 1}};
    return BuildBmp(s);
  }
  // Decoded pixels, top row first, three bytes per pixel: red 255,0,0, green 0,255,0, then blue
  // 0,0,255 and white.
  const std::vector<BYTE> kExpected = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
};

TEST_F(ZorvexTool, IdentifyPrintsFileCodeAndName) {
  TempFile bmp("a.bmp", SmallBmp());
  // Only the six-byte signature is set and the rest is zero, which is enough for identification
  // but is not a readable GIF.
  std::vector<BYTE> gif(64, 0);
  std::memcpy(gif.data(), "GIF89a", 6);
  TempFile gifFile("b.gif", gif);
  // The zero bytes carry no signature, so the expected TGA result has to come from the upper-case
  // extension.
  TempFile tga("c.TGA", std::vector<BYTE>(64, 0));
  const auto run = RunTool({"identify", bmp.Path(), gifFile.Path(), tga.Path(), "/nonexistent.bmp"},
                           std::filesystem::path(bmp.Path()).parent_path());
  // The run exits with 1 because one path failed, yet every path is still reported on stdout in
  // argument order.
  EXPECT_EQ(run.exitCode, 1) << "one file could not be opened";
  // Each line is the path, a tab, a numeric format code, a tab and the format name; a path that
  // cannot be opened gets '-' and its status instead.
  EXPECT_EQ(run.out, bmp.Path() + "\t1\tBMP\n" + gifFile.Path() + "\t2\tGIF\n" + tga.Path() +
                         "\t14\tTGA\n/nonexistent.bmp\t-\tstatus 2\n");
}

TEST_F(ZorvexTool, DecodeWritesPpmAndPngAtEveryDepth) {
  TempFile bmp("a.bmp", SmallBmp());
  const std::string dir = std::filesystem::path(bmp.Path()).parent_path();
  // Both output depths must give the same RGB bytes once the PPM is read back.
  for (const char* bits : {"24", "8"}) {
    const auto ppm = RunTool({"decode", bmp.Path(), dir + "/out.ppm", "--bits", bits}, dir);
    ASSERT_EQ(ppm.exitCode, 0) << ppm.err;
    Image image;
    ASSERT_TRUE(tooltest::ReadPnm(dir + "/out.ppm", &image));
    EXPECT_EQ(image.width, 2);
    EXPECT_EQ(image.height, 2);
    EXPECT_EQ(image.bytes, kExpected) << bits << " bits";
  }
  // No --bits is given here; the PNG is read back as RGBA, so its 4 pixels give 16 bytes.
  const auto png = RunTool({"decode", bmp.Path(), dir + "/out.png"}, dir);
  ASSERT_EQ(png.exitCode, 0) << png.err;
  Image image;
  ASSERT_TRUE(tooltest::ReadPngRgba(dir + "/out.png", &image));
  ASSERT_EQ(image.bytes.size(), 16u);
  // Bytes 4 to 7 are the second top pixel, which is green; byte 15 is the white pixel's alpha.
  EXPECT_EQ(image.bytes[4], 0);
  EXPECT_EQ(image.bytes[5], 255);
  EXPECT_EQ(image.bytes[15], 255) << "opaque";
}

TEST_F(ZorvexTool, FailuresExitWithTheLibraryStatusOrNoReader) {
  auto bytes = SmallBmp();
  // Cutting the file to 30 bytes ends it inside its headers, so the BMP reader fails with a
  // library status rather than the run failing with no reader.
  bytes.resize(30);
  TempFile cut("cut.bmp", bytes);
  const std::string dir = std::filesystem::path(cut.Path()).parent_path();
  const auto failed = RunTool({"decode", cut.Path(), dir + "/o.ppm"}, dir);
  EXPECT_EQ(failed.exitCode, 1);
  EXPECT_EQ(failed.err, "status 3\n");

  // A depth of 32 passes argument parsing and is refused by the library with its own status.
  const auto depth = RunTool({"decode", TempFile("d.bmp", SmallBmp()).Path(), dir + "/o.ppm", "--bits", "32"}, dir);
  EXPECT_EQ(depth.exitCode, 1);
  EXPECT_EQ(depth.err, "status 5\n");

  std::vector<BYTE> gif(64, 0);
  std::memcpy(gif.data(), "GIF87a", 6);
  TempFile gifFile("g.gif", gif);
  // A recognised signature with no reader gives exit 2 and 'no reader', unlike read failures,
  // which give exit 1.
  const auto noReader = RunTool({"decode", gifFile.Path(), dir + "/o.ppm"}, dir);
  EXPECT_EQ(noReader.exitCode, 2);
  EXPECT_EQ(noReader.err, "no reader\n");

  // Bytes that name no format, and an extension that names a format without a reader.
  TempFile wbmp("w.wbmp", std::vector<BYTE>(64, 0x33));
  EXPECT_EQ(RunTool({"decode", wbmp.Path(), dir + "/o.ppm"}, dir).exitCode, 2);

  const auto missing = RunTool({"decode", "/nonexistent.bmp", dir + "/o.ppm"}, dir);
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.err, "status 2\n");
  // A missing output path is a usage error and gives exit 1.
  EXPECT_EQ(RunTool({"decode", cut.Path()}, dir).exitCode, 1) << "usage";
  // An output name ending in .gif is refused with exit 1.
  EXPECT_EQ(RunTool({"decode", cut.Path(), dir + "/o.gif"}, dir).exitCode, 1);
}

// Pipes, folders and devices named like pictures are refused at once, whatever the command;
// a run still going after 20 seconds is killed and fails.
TEST_F(ZorvexTool, PipesFoldersAndDevicesAreNotOpened) {
  TempFile bmp("real.bmp", SmallBmp());
  const std::filesystem::path dir = std::filesystem::path(bmp.Path()).parent_path();
  const std::string pipe = (dir / "a.jpg").string();
  // A FIFO named like a JPEG; opening it for reading would block until a writer appears.
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  std::filesystem::create_directory(dir / "b.bmp");
  // The symlink points at the FIFO, so the tool has to judge the link's target and not the link
  // itself to refuse it.
  std::filesystem::create_symlink(pipe, dir / "c.png");
  const std::string link = (dir / "c.png").string();
  const std::string folder = (dir / "b.bmp").string();
  // /dev/null, a character device, is checked in the same run as the other three paths.
  const auto identify = RunTool({"identify", pipe, folder, "/dev/null", link}, dir, 20);
  // Signal 0 means the run ended on its own and was not killed at the time limit.
  EXPECT_EQ(identify.signal, 0) << "identify waited";
  EXPECT_EQ(identify.exitCode, 1);
  EXPECT_EQ(identify.out, pipe + "\t-\tstatus 2\n" + folder + "\t-\tstatus 2\n/dev/null\t-\tstatus 2\n" +
                              link + "\t-\tstatus 2\n");
  // Each refused path is tried with each of the other three commands, one run at a time, and every
  // run must fail at once with status 2 on stderr.
  for (const std::string& path : {pipe, folder, link}) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"decode", path, (dir / "o.ppm").string()},
          std::vector<std::string>{"info", path}, std::vector<std::string>{"palette", path}}) {
      const auto run = RunTool(args, dir, 20);
      EXPECT_EQ(run.signal, 0) << args[0] << " " << path << " waited";
      EXPECT_EQ(run.exitCode, 1) << args[0] << " " << path;
      EXPECT_EQ(run.err, "status 2\n") << args[0] << " " << path;
    }
  }
}

TEST_F(ZorvexTool, ExtensionFallbackReadsABmpWhoseBytesNameNothing) {
  // A BMP with a damaged signature is not identified; its name still says BMP, and the reader
  // then refuses it with its own status.
  auto bytes = SmallBmp();
  // Overwrites the first signature byte.
  bytes[0] = 'X';
  TempFile file("named.bmp", bytes);
  const std::string dir = std::filesystem::path(file.Path()).parent_path();
  const auto run = RunTool({"decode", file.Path(), dir + "/o.ppm"}, dir);
  EXPECT_EQ(run.exitCode, 1);
  // Status 6 comes from the BMP reader, which shows that the name's extension chose it; a file
  // with no reader would give exit 2 instead.
  EXPECT_EQ(run.err, "status 6\n");
}

TEST_F(ZorvexTool, PalettePrintsTheQuantisersEntries) {
  TempFile bmp("a.bmp", SmallBmp());
  const auto run = RunTool({"palette", bmp.Path()}, std::filesystem::path(bmp.Path()).parent_path());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // Each line is an entry: index, red, green and blue, separated by tabs.
  std::istringstream lines(run.out);
  std::vector<std::string> entries;
  for (std::string line; std::getline(lines, line);) entries.push_back(line);
  // The output has 256 lines even though the picture has only four colours; entries past index 4
  // are not checked.
  ASSERT_EQ(entries.size(), 256u);
  // Walk order: white, red, green, blue (descending octree index), then black.
  EXPECT_EQ(entries[0], "0\t255\t255\t255");
  EXPECT_EQ(entries[1], "1\t255\t0\t0");
  EXPECT_EQ(entries[2], "2\t0\t255\t0");
  EXPECT_EQ(entries[3], "3\t0\t0\t255");
  EXPECT_EQ(entries[4], "4\t0\t0\t0");
}

}  // namespace
