// Rendering metafiles by file name into 24-bit pixel buffers.
#include "imaging/Zorvex.h"
#include "imaging/ZorvexTesting.h"
#include "platform/gdi/DeviceContext.h"

#include "TestSupport.h"
#include "conformance/ConformanceSupport.h"
#include "platform/metafile/MetafileBuilder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <tuple>
#include <vector>

namespace {

using metafile::testing::Bytes;
using metafile::testing::EmfBuilder;
using metafile::testing::Rgb;
using metafile::testing::Set32;
using metafile::testing::WmfBuilder;
using testsupport::OwnedBlock;
using testsupport::TempFile;

// Default background; the tests read it back as 128, 128, 128 wherever the drawing leaves the page
// uncovered.
constexpr COLORREF kMidGrey = 8421504;

// Result of one render. The -1 defaults let the failure tests see that the call itself writes 0
// into width and height.
struct Rendered {
  OwnedBlock pixels;
  std::int32_t width = -1;
  std::int32_t height = -1;
  ZorvexStatus status = -1;

  // Red, green, blue of one pixel.
  std::vector<int> at(int x, int y) const {
    // Rows are width * 3 bytes with no padding, which the GlobalSize checks below also require;
    // the size_t cast keeps the offset from overflowing int on large pages.
    const BYTE* p = pixels.get() + (static_cast<std::size_t>(y) * width + x) * 3;
    return {p[0], p[1], p[2]};
  }
};

// Flags default to 1, the file's own size; 0 takes the caller's width and height and 2 fits the
// file's size into them.
Rendered Render(const std::string& path, std::int32_t width = 100, std::int32_t height = 100,
                std::uint32_t flags = 1, COLORREF background = kMidGrey) {
  Rendered r;
  r.pixels.reset(ZorvexRenderMetafileEx(path.c_str(), &r.width, &r.height, width, height, background, flags));
  // The status is read straight after the call so that it belongs to this render and no other.
  r.status = ZorvexGetLastStatus();
  return r;
}

// An enhanced metafile with the given frame (hundredths of a millimetre) and reference
// device; a red square fills the top-left quarter of the frame's device area.
Bytes Emf(int frameRight, int frameBottom, int pixelsX, int pixelsY, int mmX, int mmY) {
  EmfBuilder b(frameRight, frameBottom, pixelsX, pixelsY, mmX, mmY);
  // Expected device size in pixels: frame times device pixels over device hundredths of a
  // millimetre. For 2540, 1024, 320 that is 2540 * 1024 / 32000 = 81.28, so 81. The 1 << 20 cap
  // keeps the rectangle's corner within int even for the huge frame below.
  const long long w = std::min<long long>(static_cast<long long>(frameRight) * pixelsX / (mmX * 100), 1 << 20);
  const long long h = std::min<long long>(static_cast<long long>(frameBottom) * pixelsY / (mmY * 100), 1 << 20);
  // The red brush is selected before the rectangle, so the quarter is filled red; the rectangle
  // spans half of each computed side.
  b.brush(1, 0, Rgb(255, 0, 0)).select(1).select(0x80000008).rectangle(0, 0, static_cast<int>(w / 2), static_cast<int>(h / 2));
  return b.build();
}

// A Windows metafile whose window is 1440 x 720 units; blue over its left half.
WmfBuilder BlueLeftHalf() {
  WmfBuilder b;
  // The blue brush is selected before the rectangle, which covers 720 of the 1440 window units,
  // the left half.
  b.window(0, 0, 1440, 720).brush(0, Rgb(0, 0, 255)).select(0).pen(5, 0, 0).select(1);
  b.rectangle(0, 0, 720, 720);
  return b;
}

TEST(RenderMetafile, EnhancedMetafileTakesItsFrameOnItsReferenceDevice) {
  // Worked through Emf: 2540 * 1024 / 32000 and 2540 * 768 / 24000 both come to 81.28, hence 81 by
  // 81 with red up to 40 and grey beyond.
  const TempFile file("square.emf", Emf(2540, 2540, 1024, 768, 320, 240));
  const Rendered r = Render(file.Path());
  ASSERT_NE(r.pixels, nullptr);
  EXPECT_EQ(r.status, ZorvexStatusOk);
  EXPECT_EQ(r.width, 81);
  EXPECT_EQ(r.height, 81);
  EXPECT_EQ(r.at(10, 10), (std::vector<int>{255, 0, 0}));
  EXPECT_EQ(r.at(70, 70), (std::vector<int>{128, 128, 128}));
}

TEST(RenderMetafile, PlaceableMetafileTakesItsBoxAtTheScreenResolution) {
  const TempFile file("box.wmf", BlueLeftHalf().buildPlaceable(0, 0, 1440, 720, 1440));
  // The expected 95 by 47 holds only at 96 pixels per inch, so the test stops here on any other
  // screen.
  ASSERT_EQ(GetDeviceCaps(GetDC(nullptr), LOGPIXELSX), 96);
  const Rendered r = Render(file.Path());
  ASSERT_NE(r.pixels, nullptr);
  EXPECT_EQ(r.status, ZorvexStatusOk);
  EXPECT_EQ(r.width, 95);
  EXPECT_EQ(r.height, 47);
  EXPECT_EQ(r.at(20, 20), (std::vector<int>{0, 0, 255}));
  EXPECT_EQ(r.at(80, 20), (std::vector<int>{128, 128, 128}));
}

TEST(RenderMetafile, PlainMetafileIsATenMillimetreSquareOfTheScreen) {
  const TempFile file("plain.wmf", BlueLeftHalf().build());
  HDC screen = GetDC(nullptr);
  // Ten millimetres, 1000 hundredths, turned into screen pixels from the screen's resolution and
  // its size in millimetres.
  const int expectedWidth = static_cast<int>(1000.0 * GetDeviceCaps(screen, HORZRES) / (GetDeviceCaps(screen, HORZSIZE) * 100.0));
  const int expectedHeight = static_cast<int>(1000.0 * GetDeviceCaps(screen, VERTRES) / (GetDeviceCaps(screen, VERTSIZE) * 100.0));
  ReleaseDC(nullptr, screen);
  const Rendered r = Render(file.Path());
  ASSERT_NE(r.pixels, nullptr);
  EXPECT_EQ(r.status, ZorvexStatusOk);
  EXPECT_EQ(r.width, expectedWidth);
  EXPECT_EQ(r.height, expectedHeight);
  // The window is stretched over the whole square: blue on the left, grey on the right.
  EXPECT_EQ(r.at(2, expectedHeight / 2), (std::vector<int>{0, 0, 255}));
  EXPECT_EQ(r.at(expectedWidth - 3, expectedHeight / 2), (std::vector<int>{128, 128, 128}));
}

TEST(RenderMetafile, CallersSizeWhenFlagsAreClear) {
  const TempFile emf("a.emf", Emf(2540, 2540, 1024, 768, 320, 240));
  const TempFile placeable("b.wmf", BlueLeftHalf().buildPlaceable(0, 0, 1440, 720, 1440));
  const TempFile plain("c.wmf", BlueLeftHalf().build());
  for (const TempFile* file : {&emf, &placeable, &plain}) {
    // With flags 0 every kind of file is drawn at the caller's 100 by 50, and the green background
    // reaches the last pixel, 99, 49.
    const Rendered r = Render(file->Path(), 100, 50, 0, RGB(0, 255, 0));
    ASSERT_NE(r.pixels, nullptr) << file->Path();
    EXPECT_EQ(r.width, 100) << file->Path();
    EXPECT_EQ(r.height, 50) << file->Path();
    EXPECT_EQ(r.at(99, 49), (std::vector<int>{0, 255, 0})) << file->Path();
  }
}

// Thumbnails: the file's own size fitted into the caller's box and played straight at it.
TEST(RenderMetafile, FittedIntoTheCallersBoxNeverEnlarged) {
  const TempFile wide("wide.emf", Emf(62500, 31250, 1024, 768, 320, 240));    // 2000 x 1000
  const TempFile tall("tall.emf", Emf(31250, 62500, 1024, 768, 320, 240));    // 1000 x 2000
  const TempFile small("small.emf", Emf(2540, 2540, 1024, 768, 320, 240));    // 81 x 81
  const TempFile placeable("box.wmf", BlueLeftHalf().buildPlaceable(0, 0, 1440, 720, 1440));  // 95 x 47
  struct Case {
    const TempFile* file;
    std::int32_t box, width, height;
  };
  // Worked cases: 2000 x 1000 in 80 is 80 x 40; 95 x 47 in 80 is 80 x 39, since 47 * 80 / 95 is
  // 39.6; 81 x 81 stays 81 x 81 in a box of 100; and a box of 1 still gives 1 x 1 rather than a
  // zero side.
  for (const Case& c : {Case{&wide, 80, 80, 40}, Case{&tall, 80, 40, 80}, Case{&small, 80, 80, 80},
                        Case{&small, 100, 81, 81}, Case{&placeable, 80, 80, 39},
                        Case{&wide, 1, 1, 1}}) {
    SCOPED_TRACE(c.file->Path() + " in " + std::to_string(c.box));
    const Rendered r = Render(c.file->Path(), c.box, c.box, 2);
    ASSERT_NE(r.pixels, nullptr);
    EXPECT_EQ(r.status, ZorvexStatusOk);
    EXPECT_EQ(r.width, c.width);
    EXPECT_EQ(r.height, c.height);
    // The block holds exactly width * height * 3 bytes, with no row padding.
    EXPECT_EQ(GlobalSize(r.pixels.get()), static_cast<std::size_t>(c.width) * c.height * 3);
  }
  // The drawing is scaled with the page: the red quarter is the top-left quarter still.
  const Rendered r = Render(wide.Path(), 80, 80, 2);
  EXPECT_EQ(r.at(10, 10), (std::vector<int>{255, 0, 0}));
  EXPECT_EQ(r.at(60, 30), (std::vector<int>{128, 128, 128}));
}

TEST(RenderMetafile, TheShortFormTakesTheSizeFromTheFile) {
  const TempFile file("square.emf", Emf(2540, 2540, 1024, 768, 320, 240));
  std::int32_t width = -1;
  std::int32_t height = -1;
  OwnedBlock pixels(ZorvexRenderMetafile(file.Path().c_str(), &width, &height, 100, 100, kMidGrey));
  ASSERT_NE(pixels, nullptr);
  EXPECT_EQ(width, 81);
  EXPECT_EQ(height, 81);
  EXPECT_EQ(GlobalSize(pixels.get()), 81u * 81u * 3u);
}

TEST(RenderMetafile, FailuresLeaveNullAndZeroSizes) {
  const TempFile text("notes.wmf", Bytes{'H', 'e', 'l', 'l', 'o', ',', ' ', 'w', 'o', 'r', 'l', 'd', '\n'});
  const TempFile empty("empty.wmf", Bytes{});
  // Cutting the placeable file to 22 bytes keeps the placeable header alone, as the case name
  // says.
  const TempFile cut("cut.wmf", [] { Bytes b = BlueLeftHalf().buildPlaceable(0, 0, 10, 10, 96); b.resize(22); return b; }());
  const TempFile noInch("noinch.wmf", BlueLeftHalf().buildPlaceable(0, 0, 10, 10, 0));
  // An enhanced metafile so large that no bitmap can hold it.
  const TempFile huge("huge.emf", Emf(2000000000, 2000000000, 1000, 1000, 1, 1));
  // Sizes a bitmap could hold, named by files far too small to account for them.
  const TempFile bigFrame("big-frame.emf", Emf(200000, 200000, 1000, 1000, 100, 100));
  // A box of 32767 units at 157 per inch, drawn at the screen's 96 per inch, is the 20036 pixels
  // named in its case.
  const TempFile bigBox("big-box.wmf", BlueLeftHalf().buildPlaceable(0, 0, 32767, 32767, 157));
  struct Case {
    const char* name;
    std::string path;
    ZorvexStatus status;
  };
  const Case cases[] = {
      {"missing file", text.Path() + ".missing", ZorvexStatusCannotOpen},
      {"text named .wmf", text.Path(), ZorvexStatusWmfConvert},
      {"empty file", empty.Path(), ZorvexStatusBadMetafile},
      {"placeable header and nothing else", cut.Path(), ZorvexStatusWmfConvert},
      {"placeable box without units per inch", noInch.Path(), ZorvexStatusWmfConvert},
      {"frame too large for a bitmap", huge.Path(), ZorvexStatusNoCompatibleBitmap},
      {"20000 x 20000 frame in a few hundred bytes", bigFrame.Path(), ZorvexStatusNoCompatibleBitmap},
      {"20036 x 20036 placeable box in a few hundred bytes", bigBox.Path(), ZorvexStatusNoCompatibleBitmap},
  };
  // Each failure, whatever its status, leaves null pixels and sets both sizes from -1 to 0.
  for (const Case& c : cases) {
    const Rendered r = Render(c.path);
    EXPECT_EQ(r.pixels, nullptr) << c.name;
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.width, 0) << c.name;
    EXPECT_EQ(r.height, 0) << c.name;
  }
}

// A small file may still name a page of many megapixels.
TEST(RenderMetafile, LargePagesFromSmallFilesStillRender) {
  // Worked through Emf: 40000 * 1000 / 10000 = 4000 and 30000 * 1000 / 10000 = 3000, so twelve
  // megapixels from a file of a few hundred bytes.
  const TempFile page("page.emf", Emf(40000, 30000, 1000, 1000, 100, 100));
  const Rendered r = Render(page.Path());
  ASSERT_NE(r.pixels, nullptr);
  EXPECT_EQ(r.status, ZorvexStatusOk);
  EXPECT_EQ(r.width, 4000);
  EXPECT_EQ(r.height, 3000);
}

// Rendered on another thread so that a reader waiting on the pipe shows as a failure, not a
// hung test; the waiting reader is then released by opening the pipe's writing end.
TEST(RenderMetafile, PipesFoldersAndDevicesFailAtOnceAsNotOpened) {
  const TempFile file("a.wmf", BlueLeftHalf().buildPlaceable(0, 0, 10, 10, 96));
  const std::filesystem::path dir = std::filesystem::path(file.Path()).parent_path();
  const std::string pipe = (dir / "pipe.wmf").string();
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  std::filesystem::create_directory(dir / "folder.emf");
  // The symbolic link reaches the pipe under an .emf name, so the check cannot rest on the path
  // alone.
  std::filesystem::create_symlink(pipe, dir / "link.emf");
  for (const std::string& path : {pipe, (dir / "folder.emf").string(), std::string("/dev/null"),
                                  (dir / "link.emf").string()}) {
    // std::launch::async puts the render on its own thread, which is what lets wait_for time out
    // while it is blocked.
    auto rendering = std::async(std::launch::async, [path] {
      const Rendered r = Render(path);
      return std::make_tuple(r.pixels != nullptr, r.status, r.width, r.height);
    });
    if (rendering.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      ADD_FAILURE() << path << ": still waiting";
      do {  // every open of the pipe waits again
        // Under POSIX a non-blocking open for writing fails while no reader is waiting, so the
        // loop keeps trying until one open meets the blocked reader and lets it return.
        const int writer = open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) close(writer);
      } while (rendering.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready);
    }
    // The tuple carries plain values out of the thread; get also rethrows anything the render
    // threw.
    const auto [drawn, status, width, height] = rendering.get();
    EXPECT_FALSE(drawn) << path;
    EXPECT_EQ(status, ZorvexStatusCannotOpen) << path;
    EXPECT_EQ(width, 0) << path;
    EXPECT_EQ(height, 0) << path;
  }
}

TEST(RenderMetafile, BadArguments) {
  std::int32_t width = -1;
  std::int32_t height = -1;
  // Even with a null path the call writes 0 into both sizes it was given.
  EXPECT_EQ(ZorvexRenderMetafileEx(nullptr, &width, &height, 10, 10, 0, 1), nullptr);
  EXPECT_EQ(ZorvexGetLastStatus(), ZorvexStatusBadArgument);
  EXPECT_EQ(width, 0);
  EXPECT_EQ(height, 0);
  const TempFile file("square.emf", Emf(2540, 2540, 1024, 768, 320, 240));
  EXPECT_EQ(ZorvexRenderMetafileEx(file.Path().c_str(), nullptr, &height, 10, 10, 0, 1), nullptr);
  EXPECT_EQ(ZorvexGetLastStatus(), ZorvexStatusBadArgument);
  EXPECT_EQ(ZorvexRenderMetafileEx(file.Path().c_str(), &width, nullptr, 10, 10, 0, 1), nullptr);
  EXPECT_EQ(ZorvexGetLastStatus(), ZorvexStatusBadArgument);
}

// Records every progress report; asks to stop at the report numbered `g_stopAt`.
std::vector<std::pair<int, int>> g_reports;
// -1 never equals a report's index, so the hook then lets the render run to the end.
int g_stopAt = -1;
// Each call is stored as a (done, total) pair; returning 0 at index g_stopAt asks the render to
// stop, and 1 lets it go on.
std::int32_t Hook(std::int32_t done, std::int32_t total, std::uint32_t) {
  g_reports.emplace_back(done, total);
  return static_cast<int>(g_reports.size()) - 1 == g_stopAt ? 0 : 1;
}

TEST(RenderMetafile, ReportsFourPhasesAndStopsWhenAsked) {
  const TempFile file("square.emf", Emf(2540, 2540, 1024, 768, 320, 240));
  ZorvexTestSetProgressHook(Hook, 0);
  g_reports.clear();
  g_stopAt = -1;
  // The nesting level is recorded before any render so that each stopped render can be checked to
  // leave it as it found it.
  const std::int32_t nesting = ZorvexTestNesting();
  Rendered r = Render(file.Path());
  EXPECT_NE(r.pixels, nullptr);
  EXPECT_EQ(g_reports, (std::vector<std::pair<int, int>>{{0, 4}, {1, 4}, {2, 4}, {3, 4}}));
  // Stopping at report k gives exactly k + 1 reports, null pixels, ZorvexStatusStopped and a width
  // of 0, for each of the four phases.
  for (int stop = 0; stop < 4; ++stop) {
    g_reports.clear();
    g_stopAt = stop;
    r = Render(file.Path());
    EXPECT_EQ(r.pixels, nullptr) << stop;
    EXPECT_EQ(r.status, ZorvexStatusStopped) << stop;
    EXPECT_EQ(r.width, 0) << stop;
    EXPECT_EQ(static_cast<int>(g_reports.size()), stop + 1);
    EXPECT_EQ(ZorvexTestNesting(), nesting) << stop;
  }
  // The hook is cleared so that later tests do not report into g_reports.
  ZorvexTestSetProgressHook(nullptr, 0);
}

TEST(RenderMetafile, ConformancePicturesRenderWhenPresent) {
  const std::string root = conformance::Root().string();
  const std::string files[] = {root + "/wmf/pillow/Tests/images/drawing.wmf",
                               root + "/emf/pillow/Tests/images/drawing.emf"};
  // Only the first file is checked for presence; the test is skipped when the conformance root is
  // unset or the pictures are absent.
  if (root.empty() || access(files[0].c_str(), F_OK) != 0) {
    GTEST_SKIP() << "conformance pictures not found under " << root;
  }
  for (const std::string& path : files) {
    const Rendered r = Render(path);
    ASSERT_NE(r.pixels, nullptr) << path;
    EXPECT_EQ(r.status, ZorvexStatusOk) << path;
    EXPECT_GT(r.width, 10) << path;
    // Both draw a red disc outlined in black in the middle of a square picture.
    EXPECT_EQ(r.at(r.width / 2, r.height / 2), (std::vector<int>{255, 0, 0})) << path;
  }
}

}  // namespace
