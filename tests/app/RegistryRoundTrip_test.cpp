/*
 * Runs the registry tool as a child process on temporary folders of generated JPEG, PNG and BMP
 * pictures, then maps the registry it writes and checks it through CThumbnailRegistry. Stored
 * thumbnails are decoded the way the viewer decodes them, to compare their sizes and, for oriented
 * JPEGs, their corners. The tool's `list` output and its exit statuses for bad input and bad
 * arguments are checked too. RunTool finds the tool next to the test binary, collects its standard
 * output and discards its standard error.
 */
#include "app/ThumbnailRegistry.h"
#include "foundation/files/TMappedFile.h"
#include "imaging/Zorvex.h"
#include "platform/kernel/GlobalMemory.h"
#include "support/OrientedPictures.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <jpeglib.h>
#include <png.h>
#include <spawn.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

// posix_spawn is handed this, so the tool runs with the test's environment.
extern char** environ;

namespace {

// The tool is built beside the tests: <build>/tests/app_tests and
// <build>/tools/pictavo-registry/pictavo-registry.
std::string ToolPath() {
  char self[4096];
  // readlink does not NUL-terminate, hence the one byte kept spare and set below.
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  // An empty path makes posix_spawn fail, so RunTool then returns -1.
  if (n <= 0) return {};
  self[n] = 0;
  std::string dir(self);
  dir = dir.substr(0, dir.find_last_of('/'));
  // For example, /b/tests/app_tests gives /b/tests/../tools/pictavo-registry/pictavo-registry.
  return dir + "/../tools/pictavo-registry/pictavo-registry";
}

// Runs the tool; returns its exit status and what it wrote on standard output.
int RunTool(const std::vector<std::string>& arguments, std::string* output) {
  std::string tool = ToolPath();
  std::vector<char*> argv;
  argv.push_back(tool.data());
  // posix_spawn needs non-const char*, so the arguments are copied, and the copies outlive the
  // spawn.
  std::vector<std::string> copies = arguments;
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output becomes the pipe's write end.
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  int spawned = posix_spawn(&child, tool.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must close its own write end, or read below would never see end of file once the
  // child exits.
  close(pipeEnds[1]);
  char buffer[4096];
  ssize_t got;
  while ((got = read(pipeEnds[0], buffer, sizeof buffer)) > 0) output->append(buffer, static_cast<std::size_t>(got));
  close(pipeEnds[0]);
  // This is checked only after draining; a failed spawn leaves no writer, so read returned 0 at
  // once.
  if (spawned != 0) return -1;
  int status = 0;
  waitpid(child, &status, 0);
  // A child ended by a signal also gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::uint8_t> Gradient(int width, int height) {
  std::vector<std::uint8_t> rgb(std::size_t(width) * std::size_t(height) * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = &rgb[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3];
      // The uint8 cast wraps, e.g. x = 100 gives 300, stored as 44.
      p[0] = static_cast<std::uint8_t>(x * 3);
      p[1] = static_cast<std::uint8_t>(y * 2);
      p[2] = 90;
    }
  }
  return rgb;
}

void WriteJpeg(const std::string& path, int width, int height) {
  std::vector<std::uint8_t> rgb = Gradient(width, height);
  jpeg_compress_struct c{};
  jpeg_error_mgr error{};
  c.err = jpeg_std_error(&error);
  jpeg_create_compress(&c);
  FILE* out = fopen(path.c_str(), "wb");
  jpeg_stdio_dest(&c, out);
  c.image_width = static_cast<JDIMENSION>(width);
  c.image_height = static_cast<JDIMENSION>(height);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = &rgb[std::size_t(c.next_scanline) * std::size_t(width) * 3];
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  fclose(out);
}

void WritePng(const std::string& path, int width, int height) {
  std::vector<std::uint8_t> rgb = Gradient(width, height);
  FILE* out = fopen(path.c_str(), "wb");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, out);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) png_write_row(png, &rgb[std::size_t(y) * std::size_t(width) * 3]);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  fclose(out);
}

void Put(std::string& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

void WriteBmp(const std::string& path, int width, int height) {
  std::vector<std::uint8_t> rgb = Gradient(width, height);
  // BMP rows are padded to a multiple of 4 bytes, e.g. width 41 gives 123, rounded up to 124.
  std::uint32_t stride = (static_cast<std::uint32_t>(width) * 3 + 3) & ~3u;
  std::string out = "BM";
  // The file size is the 54 header bytes plus the padded rows.
  Put(out, 54 + stride * static_cast<std::uint32_t>(height), 4);
  Put(out, 0, 4);
  Put(out, 54, 4);
  Put(out, 40, 4);
  Put(out, static_cast<std::uint32_t>(width), 4);
  Put(out, static_cast<std::uint32_t>(height), 4);
  Put(out, 1, 2);
  Put(out, 24, 2);
  // These are compression, image size, both resolutions, colours used and important colours, all
  // zero.
  for (int i = 0; i < 6; ++i) Put(out, 0, 4);
  // A positive height means rows are stored bottom-up, each pixel as blue, green, red.
  for (int y = height - 1; y >= 0; --y) {
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* p = &rgb[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3];
      out += static_cast<char>(p[2]);
      out += static_cast<char>(p[1]);
      out += static_cast<char>(p[0]);
    }
    out.append(stride - static_cast<std::uint32_t>(width) * 3, '\0');
  }
  std::ofstream(path, std::ios::binary) << out;
}

// Decodes a stored thumbnail as the viewer would, giving its size (0 x 0 when it cannot).
std::pair<int, int> DecodedSize(const std::uint8_t* data, std::uint32_t size) {
  ZorvexSource source = ZorvexOpenMemorySource(data, size);
  if (source == nullptr) return {0, 0};
  // Identifying the format consumes the source, so a fresh one is opened for decoding.
  ZorvexFormat format = ZorvexIdentifyFormat(source);
  ZorvexCloseSource(source);
  source = ZorvexOpenMemorySource(data, size);
  std::int32_t width = 0, height = 0;
  BYTE* pixels = nullptr;
  switch (format) {
    case ZorvexFormatJpeg: pixels = ZorvexReadJpeg(source, &width, &height, 24); break;
    case ZorvexFormatPng: pixels = ZorvexReadPng(source, &width, &height, 24, nullptr); break;
    case ZorvexFormatBmp: pixels = ZorvexReadBmp(source, &width, &height, 24, nullptr); break;
    // Any other format leaves pixels null, giving 0 x 0.
    default: break;
  }
  ZorvexCloseSource(source);
  if (pixels == nullptr) return {0, 0};
  GlobalFree(pixels);
  return {width, height};
}

// The parameter is passed as the tool's --format value.
class RegistryRoundTrip : public ::testing::TestWithParam<const char*> {};

TEST_P(RegistryRoundTrip, TheReaderListsWhatTheBuilderWrote) {
  TempFolder folder;
  WriteJpeg(folder / "photo.jpg", 200, 100);  // fitted to 50 x 25
  WritePng(folder / "Tall.PNG", 60, 150);     // 20 x 50
  WriteBmp(folder / "small.bmp", 40, 30);     // never enlarged: 40 x 30
  // An unreadable picture is still listed, with an empty thumbnail.
  std::ofstream(folder / "broken.jpeg", std::ios::binary) << "not a picture";
  std::ofstream(folder / "notes.txt") << "not listed";
  // Neither the text file nor this folder, despite its .jpg name, is counted among the 4 entries.
  folder.Folder("sub.jpg");

  std::string output;
  ASSERT_EQ(RunTool({"build", folder.Path(), "--size", "50", "--format", GetParam()}, &output), 0)
      << "tool at " << ToolPath();
  TMappedFile mapping(TPath((folder / "ThumbnailRegistry.dat").c_str()), OpenRead | RandomAccess, true);
  CThumbnailRegistry registry;
  ASSERT_TRUE(registry.Open(mapping.BaseAddress(), mapping.ViewSize()));
  EXPECT_EQ(registry.GetThumbnailSize(), 50);
  ASSERT_EQ(registry.GetCount(), 4);
  const struct {
    const char* name;
    int width;
    int height;
  } expected[] = {{"broken.jpeg", 0, 0}, {"photo.jpg", 50, 25}, {"small.bmp", 40, 30}, {"Tall.PNG", 20, 50}};
  for (int i = 0; i < 4; ++i) {
    CThumbnailRegistry::Entry entry = registry.GetEntry(i);
    EXPECT_EQ(entry.name, expected[i].name);
    if (expected[i].width == 0) {
      EXPECT_EQ(entry.thumbnailSize, 0u);
      continue;
    }
    ASSERT_NE(entry.thumbnail, nullptr) << expected[i].name;
    EXPECT_EQ(DecodedSize(entry.thumbnail, entry.thumbnailSize),
              std::make_pair(expected[i].width, expected[i].height))
        << expected[i].name;
  }

  std::string listing;
  ASSERT_EQ(RunTool({"list", folder / "ThumbnailRegistry.dat"}, &listing), 0);
  // The text before the first "0\t" row is the two header lines.
  EXPECT_EQ(listing.substr(0, listing.find("0\t")), "entries: 4\nthumbnail size: 50\n");
  // Each listed row is index, tab, name, tab, stored thumbnail size in bytes.
  EXPECT_NE(listing.find("1\tphoto.jpg\t" + std::to_string(registry.GetEntry(1).thumbnailSize) + "\n"),
            std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Formats, RegistryRoundTrip, ::testing::Values("jpeg", "png", "bmp"));

TEST(RegistryTool, StoredThumbnailsAreUpright) {
  TempFolder folder;
  for (const auto& row : oriented::ExpectedTable()) {
    ASSERT_TRUE(oriented::WriteBytes(folder / ("o" + std::to_string(row.orientation) + ".jpg"),
                                     oriented::OrientedJpeg(row.orientation)));
  }
  std::string output;
  ASSERT_EQ(RunTool({"build", folder.Path(), "--size", "80", "--format", "png"}, &output), 0);
  TMappedFile mapping(TPath((folder / "ThumbnailRegistry.dat").c_str()), OpenRead | RandomAccess, true);
  CThumbnailRegistry registry;
  ASSERT_TRUE(registry.Open(mapping.BaseAddress(), mapping.ViewSize()));
  // One JPEG is written for each of the 8 rows of the table.
  ASSERT_EQ(registry.GetCount(), 8);
  for (int i = 0; i < 8; ++i) {
    const auto& row = oriented::ExpectedTable()[static_cast<std::size_t>(i)];
    SCOPED_TRACE("orientation " + std::to_string(row.orientation));
    const CThumbnailRegistry::Entry entry = registry.GetEntry(i);
    ZorvexSource source = ZorvexOpenMemorySource(entry.thumbnail, entry.thumbnailSize);
    std::int32_t width = 0, height = 0;
    BYTE* pixels = ZorvexReadPng(source, &width, &height, 24, nullptr);
    ZorvexCloseSource(source);
    ASSERT_NE(pixels, nullptr);
    // For turned orientations, width and height are swapped.
    EXPECT_EQ(width, row.turned ? oriented::kStoredHeight : oriented::kStoredWidth);
    // An empty string means every quarter has its expected colour.
    EXPECT_EQ(oriented::QuarterMismatch(pixels, width, height, row.corners), "");
    GlobalFree(pixels);
  }
}

TEST(RegistryTool, RejectedRegistriesAndBadArgumentsFail) {
  TempFolder folder;
  std::string output;
  std::ofstream(folder / "bad.dat", std::ios::binary) << std::string(64, 'x');
  // Exit status 1 is for an unreadable registry or a missing input, 2 is for a bad argument such
  // as size 0 or an unknown format.
  EXPECT_EQ(RunTool({"list", folder / "bad.dat"}, &output), 1);
  EXPECT_EQ(RunTool({"list", folder / "missing.dat"}, &output), 1);
  EXPECT_EQ(RunTool({"build", folder / "missing"}, &output), 1);
  EXPECT_EQ(RunTool({"build", folder.Path(), "--size", "0"}, &output), 2);
  EXPECT_EQ(RunTool({"build", folder.Path(), "--format", "gif"}, &output), 2);
  // A failed build leaves an earlier registry alone.
  folder.Folder("out");
  std::ofstream(folder / "out/ThumbnailRegistry.dat") << "earlier";
  // The unprivileged run needs to reach the tool; a checkout inside a private folder hides it.
  if (RunUnprivileged([] { return std::string(access(ToolPath().c_str(), X_OK) == 0 ? "yes" : "no"); }) != "yes") {
    GTEST_SKIP() << "the build folder is not reachable by an unprivileged user; "
                    "the failed-build case needs it";
  }
  // The output folder is made read-only, so the tool cannot write its registry there.
  chmod((folder / "out").c_str(), 0555);
  std::string result = RunUnprivileged([&] {
    std::string ignored;
    return std::to_string(RunTool({"build", folder.Path(), "--out", folder / "out/ThumbnailRegistry.dat"}, &ignored));
  });
  EXPECT_EQ(result, "1");
  // Write permission is restored so the folder's entries can be removed later.
  chmod((folder / "out").c_str(), 0755);
  std::ifstream in(folder / "out/ThumbnailRegistry.dat");
  std::string kept;
  in >> kept;
  EXPECT_EQ(kept, "earlier");
}

}  // namespace
