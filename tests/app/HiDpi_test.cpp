// The viewer on a screen of two pixels per unit. These tests need the whole process at that
// density (QT_SCALE_FACTOR=2, as the app-high-density test runs them); elsewhere they are
// skipped. The toolbar's images are checked at any density.
#include <cstdlib>
#include <functional>

#include <QAction>
#include <QIcon>
#include <QImageReader>
#include <QImageWriter>
#include <QToolBar>

#include "app/ResourceArt.h"
#include "tests/app/RegistryBuilder.h"
#include "tests/app/ViewerFixture.h"

namespace {

// One-pixel cells: blurred or doubled pixels cannot pass for it. The top-left pixel is red,
// so that a picture turned or moved by a whole cell does not pass either.
QRgb Board(int x, int y) {
  if (x == 0 && y == 0) return 0xFF0000;
  return (x + y) % 2 == 0 ? 0xFFFFFF : 0x000000;
}

class HiDpiTest : public ViewerTest {
 protected:
  void SetUp() override {
    ViewerTest::SetUp();
    const qreal ratio = qApp->devicePixelRatio();
    if (const char* expected = std::getenv("PICTAVO_EXPECT_PIXEL_RATIO")) {
      ASSERT_EQ(ratio, std::atof(expected)) << "the screen's pixel ratio";
    } else if (ratio != 2.0) {
      GTEST_SKIP() << "needs QT_SCALE_FACTOR=2 (the app-high-density test)";
    }
  }
  // What the screen shows of the view, in its pixels.
  QImage Shot() const {
    return view->GetClientWidget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  }
  // Whether `shot` shows the board one to one (or `scale` pixels per picture pixel) with
  // its top-left pixel at (x, y).
  static ::testing::AssertionResult ShowsBoard(const QImage& shot, int x, int y, int w, int h,
                                               int scale = 1) {
    for (int j = 0; j < h * scale; ++j) {
      for (int i = 0; i < w * scale; ++i) {
        const QRgb seen = shot.pixel(x + i, y + j) & 0xFFFFFF;
        if (seen != Board(i / scale, j / scale)) {
          return ::testing::AssertionFailure()
                 << "screen pixel " << x + i << "," << y + j << " is " << std::hex << seen
                 << ", picture pixel " << std::dec << i / scale << "," << j / scale << " is "
                 << std::hex << Board(i / scale, j / scale);
        }
      }
    }
    return ::testing::AssertionSuccess();
  }
};

TEST_F(HiDpiTest, PictureAtOneToOneHasOnePixelPerScreenPixel) {
  WritePatternBmp(Path("board.bmp"), 41, 31, Board);
  Start(200, 150);
  view->ActivateEntry(0, false);
  PaintAll();
  ASSERT_TRUE(view->IsPictureMode());
  ASSERT_EQ(view->GetZoom(), CPictavoView::kNaturalZoom);

  QImage shot = Shot();
  ASSERT_EQ(shot.size(), QSize(400, 300));
  EXPECT_EQ(view->GetSurface().size(), QSize(400, 300));
  // Centred among the screen's pixels.
  const CRect at = view->GetPictureRect();
  EXPECT_EQ(at, CRect(179, 134, 220, 165));
  EXPECT_TRUE(ShowsBoard(shot, at.left, at.top, 41, 31));
  EXPECT_EQ(shot.pixel(at.left - 1, at.top) & 0xFFFFFF, kBackgroundRgb);
  EXPECT_EQ(shot.pixel(at.right, at.bottom - 1) & 0xFFFFFF, kBackgroundRgb);

  // Zoomed in, a picture pixel is two by two screen pixels.
  view->OnZoomIn();
  PaintAll();
  shot = Shot();
  const CRect twice = view->GetPictureRect();
  EXPECT_EQ(twice, CRect(159, 119, 241, 181));
  EXPECT_TRUE(ShowsBoard(shot, twice.left, twice.top, 41, 31, 2));
}

TEST_F(HiDpiTest, ScrollingReachesThePicturesLastPixel) {
  WritePatternBmp(Path("board.bmp"), 41, 31, Board);
  Start(100, 80);
  view->ActivateEntry(0, false);
  // Eight times: 328 x 248 screen pixels, 164 x 124 units to scroll over.
  for (int i = 0; i < 3; ++i) view->OnZoomIn();
  PaintAll();
  EXPECT_EQ(view->GetTotalSize(), CSize(164, 124));
  // A short step first, so that most of the client is moved rather than painted again.
  view->ScrollToPosition(CPoint(3, 5));
  PaintAll();
  view->ScrollToPosition(CPoint(100000, 100000));
  PaintAll();
  CRect client;
  view->GetClientRect(&client);
  const CPoint scroll = view->GetScrollPosition();
  const CRect at = view->GetPictureRect();
  ASSERT_EQ(at, CRect(0, 0, 328, 248));
  // The picture's last pixels end at the client's last screen pixels.
  EXPECT_EQ(at.right - 2 * scroll.x, 2 * client.Width());
  EXPECT_EQ(at.bottom - 2 * scroll.y, 2 * client.Height());
  // Every screen pixel of the client, the moved ones and the newly painted ones alike.
  const QImage shot = Shot();
  int wrong = 0;
  for (int y = 0; y < 2 * client.Height(); ++y) {
    for (int x = 0; x < 2 * client.Width(); ++x) {
      wrong += (shot.pixel(x, y) & 0xFFFFFF) != Board((x + 2 * scroll.x) / 8, (y + 2 * scroll.y) / 8);
    }
  }
  EXPECT_EQ(wrong, 0);
}

TEST_F(HiDpiTest, GridThumbnailsAndCaptionsHaveTheScreensPixels) {
  // Exactly the cell's thumbnail size on this screen: shown as it is, pixel for pixel.
  WritePatternBmp(Path("a-board.bmp"), 160, 120, Board);
  Picture("b.bmp", 40, 30, qRgb(0, 0, 255));
  Start(400, 300);
  PaintAll();
  ASSERT_FALSE(view->IsPictureMode());
  const int c = doc->GetCellSize();
  const int t = doc->GetThumbnailSize();
  ASSERT_EQ(t, 80);
  EXPECT_EQ(view->PixelThumbnailSize(), 160);

  const QImage shot = Shot();
  ASSERT_EQ(shot.size(), QSize(800, 600));
  const int band = (c - t) / 3;
  const int x = (2 * c - 160) / 2;
  const int y = (2 * c - 2 * band - 120) / 2;
  EXPECT_TRUE(ShowsBoard(shot, x, y, 160, 120));

  // A small picture keeps its size in units: 40 x 30 units are 80 x 60 screen pixels.
  int blue = 0;
  for (int j = 0; j < 2 * c; ++j) {
    for (int i = 2 * c; i < 4 * c; ++i) blue += (shot.pixel(i, j) & 0xFFFFFF) == 0x0000FFu;
  }
  EXPECT_EQ(blue, 80 * 60);

  // The caption's letters are drawn with the screen's pixels: somewhere a unit's two by
  // two pixels differ, which an enlarged picture of the caption never shows.
  bool finer = false;
  for (int j = 2 * (c - 11); j < 2 * c && !finer; j += 2) {
    for (int i = 4; i < 2 * c - 4 && !finer; i += 2) {
      const QRgb p = shot.pixel(i, j);
      finer = p != shot.pixel(i + 1, j) || p != shot.pixel(i, j + 1) ||
              p != shot.pixel(i + 1, j + 1);
    }
  }
  EXPECT_TRUE(finer);

  // Clicks are in units, as the layout: the second cell opens the second picture.
  Click(c + c / 2, c / 2);
  PumpEvents();
  EXPECT_EQ(view->GetSelection(), 1);
  EXPECT_TRUE(view->IsPictureMode());
}

TEST_F(HiDpiTest, StoredThumbnailsAreEnlargedToTheirSizeInUnits) {
  // The registry holds thumbnails of at most its thumbnail size in pixels; on this screen
  // each stored pixel covers two by two, so the grid looks as it does at one pixel per unit.
  const std::string scratch = Path("stored.bmp");
  WritePatternBmp(scratch, 40, 30, Board);
  std::FILE* f = std::fopen(scratch.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::vector<std::uint8_t> bytes(54 + 120 * 30);
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
  std::fclose(f);
  std::remove(scratch.c_str());
  RegistryBuilder registry;
  registry.entries = {{"one.bmp", bytes}};
  const auto file = registry.Build();
  f = std::fopen(Path("ThumbnailRegistry.dat").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(file.data(), 1, file.size(), f);
  std::fclose(f);

  Start(400, 300);
  ASSERT_TRUE(doc->IsRegistryMode());
  PaintAll();
  ASSERT_EQ(view->GetCacheCount(), 1);
  const auto* item = static_cast<const CThumbnailCacheItem*>(view->GetCache().First());
  EXPECT_EQ(item->m_width, 80);
  EXPECT_EQ(item->m_height, 60);
  const int c = doc->GetCellSize();
  const int band = (c - 80) / 3;
  EXPECT_TRUE(ShowsBoard(Shot(), (2 * c - 80) / 2, (2 * c - 2 * band - 60) / 2, 40, 30, 2));
}

TEST_F(HiDpiTest, TheDesktopsLargeThumbnailsServeThisScreen) {
  // 160 pixels are wanted: the normal thumbnails (128) are too small, the large ones fit.
  Picture("a.bmp", 400, 300, qRgb(0, 0, 255));
  Start(400, 300);
  PaintAll();
  ASSERT_EQ(view->GetCacheCount(), 1);
  const std::string root = cacheHome + "/thumbnails";
  const std::string large = CSharedThumbnails(root, CSharedThumbnails::kLargeSize).ThumbnailPath(Path("a.bmp"));
  EXPECT_EQ(large.substr(0, root.size() + 7), root + "/large/");
  QImageReader reader(QString::fromStdString(large), "png");
  QImage stored;
  ASSERT_TRUE(reader.read(&stored)) << large;
  EXPECT_EQ(stored.size(), QSize(256, 192));
  EXPECT_FALSE(std::filesystem::exists(CSharedThumbnails(root).ThumbnailPath(Path("a.bmp"))));

  // The next time the picture is not read: what the cache holds is shown.
  stored.fill(QColor(0, 255, 0));
  ASSERT_TRUE(QImageWriter(QString::fromStdString(large), "png").write(stored));
  view->DropThumbnail(Path("a.bmp"));
  view->Invalidate(TRUE);
  PaintAll();
  const int c = doc->GetCellSize();
  EXPECT_EQ(Shot().pixel(c, (2 * c - 2 * ((c - 80) / 3)) / 2) & 0xFFFFFF, 0x00FF00u);
}

class ToolbarArtTest : public ViewerTest {};

TEST_F(ToolbarArtTest, ButtonsHaveImagesDrawnForDenseScreens) {
  const QImage small = DrawToolbarStrip();
  const QImage large = DrawToolbarStrip2x();
  ASSERT_EQ(large.size(), small.size() * 2);
  // Drawn again at the finer resolution, not enlarged: the round shapes differ from the
  // small images doubled.
  EXPECT_NE(large, small.scaled(small.size() * 2));

  Start();
  QToolBar* bar = frame->GetToolBar().GetToolBarWidget();
  ASSERT_NE(bar, nullptr);
  int image = 0;
  for (QAction* action : bar->actions()) {
    if (action->isSeparator()) continue;
    // What a screen of two pixels per unit shows on the button.
    const QImage shown = action->icon()
                             .pixmap(QSize(kToolbarImageWidth, kToolbarImageHeight), 2.0)
                             .toImage()
                             .convertToFormat(QImage::Format_ARGB32);
    const QImage drawn = large.copy(image * 2 * kToolbarImageWidth, 0, 2 * kToolbarImageWidth,
                                    2 * kToolbarImageHeight);
    ASSERT_EQ(shown.size(), drawn.size()) << image;
    EXPECT_EQ(shown.devicePixelRatio(), 2.0) << image;
    bool same = true;
    for (int y = 0; y < drawn.height() && same; ++y) {
      for (int x = 0; x < drawn.width() && same; ++x) same = shown.pixel(x, y) == drawn.pixel(x, y);
    }
    EXPECT_TRUE(same) << "image " << image;
    // The ordinary screen keeps the small image.
    EXPECT_EQ(action->icon().pixmap(QSize(kToolbarImageWidth, kToolbarImageHeight), 1.0).size(),
              QSize(kToolbarImageWidth, kToolbarImageHeight)) << image;
    ++image;
  }
  EXPECT_EQ(image, kToolbarImageCount);
}

}  // namespace
