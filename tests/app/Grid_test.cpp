// The thumbnail grid: geometry, keys, captions, thumbnails, colours and the cache.
#include <cstdio>
#include <cstdlib>

#include "app/ViewerFixture.h"

namespace {

class GridTest : public ViewerTest {
 protected:
  // Ten pictures named p0 ... p9.
  void TenPictures() {
    for (int i = 0; i < 10; ++i) {
      Picture("p" + std::to_string(i) + ".bmp", 20, 20, qRgb(0, 0, 10 * i));
    }
  }
};

TEST_F(GridTest, FourHundredFiftyPixelsGiveFourColumns) {
  TenPictures();
  Start(450, 400);
  CRect client;
  view->GetClientRect(&client);
  ASSERT_EQ(client.Width(), 450);
  EXPECT_EQ(view->GetColumns(), 4);
  EXPECT_EQ(view->GetRows(), 3);
  EXPECT_EQ(view->GetTotalExtent(), CSize(400, 300));
  EXPECT_EQ(view->HitTest(CPoint(420, 10)), 10) << "past the last column: nothing";
  EXPECT_EQ(view->HitTest(CPoint(350, 150)), 7);
  EXPECT_EQ(view->HitTest(CPoint(250, 250)), 10) << "row 2 has only two entries";

  Click(420, 10);
  EXPECT_FALSE(view->IsPictureMode());
  EXPECT_EQ(view->GetSelection(), 0);
  Click(150, 150);  // entry 5 opens
  EXPECT_TRUE(view->IsPictureMode());
  EXPECT_EQ(view->GetSelection(), 5);
}

struct KeyCase {
  int from;
  int key;
  int expected;
};

TEST_F(GridTest, KeysMoveTheSelectionAsTheTableSays) {
  TenPictures();
  Start(450, 250);  // 4 columns, 2 visible rows
  ASSERT_EQ(view->GetColumns(), 4);
  const KeyCase cases[] = {
      {3, Qt::Key_Right, 3},     // end of the row
      {9, Qt::Key_Right, 9},     // last entry
      {1, Qt::Key_Right, 2},
      {4, Qt::Key_Left, 4},      // start of the row
      {5, Qt::Key_Left, 4},
      {6, Qt::Key_Down, 6},      // nothing below
      {2, Qt::Key_Down, 6},
      {1, Qt::Key_Up, 1},        // row 0
      {9, Qt::Key_Up, 5},
      {5, Qt::Key_PageDown, 9},
      {6, Qt::Key_PageDown, 9},  // through the clamp
      {0, Qt::Key_PageDown, 8},
      {9, Qt::Key_PageUp, 1},
      {2, Qt::Key_PageUp, 2},
      {7, Qt::Key_Home, 0},
      {3, Qt::Key_End, 9},
  };
  for (const KeyCase& c : cases) {
    view->SetSelection(c.from);
    view->ScrollToPosition(CPoint(0, 0));
    Key(c.key);
    EXPECT_EQ(view->GetSelection(), c.expected) << "from " << c.from << " key " << std::hex << c.key;
  }
}

TEST_F(GridTest, EndAndHomeScrollTheRowIntoView) {
  for (int i = 0; i < 30; ++i) {
    Picture("p" + std::to_string(100 + i) + ".bmp", 8, 8);
  }
  Start(400, 250);  // 4 columns, 8 rows of 100, 2.5 rows visible
  Key(Qt::Key_End);
  EXPECT_EQ(view->GetSelection(), 29);
  const CPoint bottom = view->GetScrollPosition();
  EXPECT_EQ(bottom.y, 800 - 250) << "the last row sits at the bottom of the view";
  Key(Qt::Key_Home);
  EXPECT_EQ(view->GetSelection(), 0);
  EXPECT_EQ(view->GetScrollPosition().y, 0);
  Key(Qt::Key_Down);
  Key(Qt::Key_Down);  // row 2 is cut by the bottom edge: scrolled to the bottom
  EXPECT_EQ(view->GetSelection(), 8);
  EXPECT_EQ(view->GetScrollPosition().y, 300 - 250);
}

TEST_F(GridTest, CellsFramesAndBackground) {
  Picture("a.bmp");
  Picture("b.bmp");
  Start(450, 300);
  view->Invalidate(TRUE);
  PaintAll();
  // Background around and between the cells.
  EXPECT_EQ(Pixel(420, 50), kBackgroundRgb);
  EXPECT_EQ(Pixel(50, 250), kBackgroundRgb);
  EXPECT_EQ(Pixel(250, 50), kBackgroundRgb);
  EXPECT_EQ(Pixel(5, 5), kBackgroundRgb);
  // The selected cell's frame is red, the other's grey, one pixel wide.
  EXPECT_EQ(Pixel(0, 0), kSelectedRgb);
  EXPECT_EQ(Pixel(99, 50), kSelectedRgb);
  EXPECT_EQ(Pixel(50, 99), kSelectedRgb);
  EXPECT_EQ(Pixel(1, 1), kBackgroundRgb);
  EXPECT_EQ(Pixel(100, 0), kFrameRgb);
  EXPECT_EQ(Pixel(199, 99), kFrameRgb);

  // Moving the selection redraws the frames at once.
  Key(Qt::Key_Right);
  EXPECT_EQ(Pixel(0, 0), kFrameRgb);
  EXPECT_EQ(Pixel(100, 0), kSelectedRgb);
}

TEST_F(GridTest, WidePictureIsFittedAndPlacedAboveTheCaptionBand) {
  Picture("a_wide.bmp", 400, 100, qRgb(0, 0, 255));
  Picture("b_small.bmp", 50, 30, qRgb(0, 255, 0));
  Start(450, 300);
  view->Invalidate(TRUE);
  PaintAll();
  // 400 x 100 becomes 80 x 20 at (10, 37) of its cell.
  for (const auto& [x, y] : {std::pair{10, 37}, {89, 37}, {10, 56}, {89, 56}}) {
    EXPECT_EQ(Pixel(x, y), 0x0000FFu) << x << "," << y;
  }
  for (const auto& [x, y] : {std::pair{9, 40}, {90, 40}, {50, 36}, {50, 57}}) {
    EXPECT_EQ(Pixel(x, y), kBackgroundRgb) << x << "," << y;
  }
  // 50 x 30 is not enlarged: at ((100 - 50) / 2, (100 - 6 - 30) / 2) of the second cell.
  EXPECT_EQ(Pixel(100 + 25, 32), 0x00FF00u);
  EXPECT_EQ(Pixel(100 + 74, 61), 0x00FF00u);
  EXPECT_EQ(Pixel(100 + 75, 61), kBackgroundRgb);
  EXPECT_EQ(Pixel(100 + 24, 32), kBackgroundRgb);
}

// Columns with caption ink (black) in rows [top, bottom) between x0 and x1.
std::pair<int, int> Ink(const QImage& surface, int x0, int x1, int top, int bottom) {
  int first = -1;
  int last = -1;
  for (int x = x0; x < x1; ++x) {
    for (int y = top; y < bottom; ++y) {
      if ((surface.pixel(x, y) & 0xFFFFFF) == 0) {
        if (first < 0) first = x;
        last = x;
        break;
      }
    }
  }
  return {first, last};
}

TEST_F(GridTest, ShortCaptionsAreCentredLongOnesCutOnTheRight) {
  Picture("ab.bmp");
  Picture("a_caption_much_too_long_for_any_cell.bmp");
  Start(450, 300);
  view->Invalidate(TRUE);
  PaintAll();
  const QImage& surface = view->GetSurface();
  // Sorted: "a_caption..." is entry 0 (x 0..99), "ab.bmp" entry 1 (x 100..199).
  const auto [longFirst, longLast] = Ink(surface, 0, 100, 89, 100);
  EXPECT_GE(longFirst, 2);
  EXPECT_LE(longFirst, 4) << "drawn from the left edge of the caption box";
  EXPECT_EQ(longLast, 97) << "and cut at its right edge";
  const auto [shortFirst, shortLast] = Ink(surface, 100, 200, 89, 100);
  ASSERT_GT(shortFirst, 0);
  const int leftMargin = shortFirst - 102;
  const int rightMargin = 197 - shortLast;
  EXPECT_GT(leftMargin, 20);
  EXPECT_LE(std::abs(leftMargin - rightMargin), 3) << "centred";
}

TEST_F(GridTest, FoldersAndUpShowTheirIcons) {
  Folder("f");
  Folder("f/g");
  Start(450, 300);
  view->Invalidate(TRUE);
  PaintAll();
  // The folder icon, 32 x 32, centred above the band: its body is yellow-ish.
  const QRgb centre = Pixel(50, (100 - 6 - 32) / 2 + 20);
  EXPECT_GT(qRed(centre), 200);
  EXPECT_GT(qGreen(centre), 150);
  EXPECT_LT(qBlue(centre), 150);
  // Corners of the icon are transparent: the background brush shows.
  EXPECT_EQ(Pixel(34, 31), kBackgroundRgb);
  Key(Qt::Key_Return);
  view->Invalidate(TRUE);
  PaintAll();
  ASSERT_EQ(doc->GetEntry(0).Kind(), kEntryUp);
  // The "UP" icon has a green arrow at its top.
  const QRgb arrow = Pixel(50, 31 + 6);
  EXPECT_GT(qGreen(arrow), qRed(arrow));
}

TEST_F(GridTest, ScanModeRendersOneNewThumbnailPerPaint) {
  Start(450, 300);
  // Pictures that appear after start-up: none of them is cached yet.
  for (int i = 0; i < 6; ++i) {
    Picture("p" + std::to_string(i) + ".bmp", 30, 30);
  }
  view->ChangeFolder(doc->GetCurrentFolder());
  ASSERT_EQ(view->GetCacheCount(), 0);
  for (int paint = 1; paint <= 6; ++paint) {
    PaintOnce();
    EXPECT_EQ(view->GetCacheCount(), paint) << "paint " << paint;
    EXPECT_TRUE(view->IsLoading());
    EXPECT_TRUE(view->HasPendingPaint()) << "the cell just rendered asks for another paint";
    EXPECT_EQ(frame->GetMessageText(), Path("p" + std::to_string(paint - 1) + ".bmp"));
  }
  PaintOnce();  // draws the last one from the cache and renders nothing new
  EXPECT_EQ(view->GetCacheCount(), 6);
  EXPECT_FALSE(view->IsLoading());
  EXPECT_FALSE(view->HasPendingPaint());
  // Everything cached now: a full repaint is one paint.
  view->Invalidate(TRUE);
  PaintOnce();
  EXPECT_FALSE(view->HasPendingPaint());
  EXPECT_EQ(view->GetCacheBytes(), 6u * 30 * 30 * 4);
}

TEST_F(GridTest, FailedRenderingIsRememberedAndNotRetried) {
  WriteText(Path("broken.bmp"), "not a picture");
  Picture("good.bmp");
  Start(450, 300);
  view->Invalidate(TRUE);
  PaintAll();
  ASSERT_EQ(view->GetCacheCount(), 2);
  const auto* first = static_cast<const CThumbnailCacheItem*>(view->GetCache().First());
  EXPECT_EQ(first->m_bytes, 0u);
  EXPECT_EQ(view->GetCacheBytes(), 40u * 30 * 4);
  frame->SetMessageText("");
  view->Invalidate(TRUE);
  PaintOnce();
  EXPECT_EQ(view->GetCacheCount(), 2);
  EXPECT_FALSE(view->HasPendingPaint()) << "no new rendering, no further paint";
  EXPECT_EQ(frame->GetMessageText(), "") << "nothing was loaded again";
  EXPECT_TRUE(messages.empty()) << "thumbnails fail quietly";
}

TEST_F(GridTest, CacheDropsTheOldestPastItsBudget) {
  Folder("other");
  Picture("other/new.bmp", 10, 10);
  for (int i = 0; i < 4; ++i) {
    Picture("p" + std::to_string(i) + ".bmp", 10, 10);
  }
  Start(450, 300);
  view->Invalidate(TRUE);
  PaintAll();
  ASSERT_EQ(view->GetCacheCount(), 5);  // the folder's icon and four pictures
  const std::uint64_t each = 10 * 10 * 4;
  ASSERT_EQ(view->GetCacheBytes(), 32u * 32 * 4 + 4 * each);

  // Room for an icon and two pictures: every thumbnail request first drops the oldest items
  // until the cache fits its budget; a new thumbnail then joins at the end.
  view->SetCacheBudget(32 * 32 * 4 + 2 * each);
  view->SetSelection(0);
  Key(Qt::Key_Return);  // into 'other'
  view->Invalidate(TRUE);
  PaintAll();
  std::vector<std::string> order;
  for (const TRootObject* p = view->GetCache().First(); p; p = p->Next()) {
    order.push_back(std::string(
        TNarrowString(static_cast<const CThumbnailCacheItem*>(p)->m_path.GetName(true)).View()));
  }
  // "UP" took the folder icon's place, "new.bmp" p0's and p1's; the next request found the
  // cache over budget again and dropped p2.
  EXPECT_EQ(order, (std::vector<std::string>{"p3.bmp", "UP", "new.bmp"}));
  EXPECT_LE(view->GetCacheBytes(), view->GetCacheBudget() + each);
}

// Available memory counts the file cache the system gives back on demand; free memory alone
// leaves it out.
std::uint64_t MemInfoBytes(const char* field) {
  std::FILE* f = std::fopen("/proc/meminfo", "r");
  if (f == nullptr) {
    return 0;
  }
  char line[256];
  unsigned long long kb = 0;
  const std::string prefix = std::string(field) + ":";
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::string(line).rfind(prefix, 0) == 0) {
      kb = std::strtoull(line + prefix.size(), nullptr, 10);
      break;
    }
  }
  std::fclose(f);
  return static_cast<std::uint64_t>(kb) * 1024;
}

TEST_F(GridTest, BudgetTakesAQuarterOfAvailableMemory) {
  Start();
  const std::uint64_t quarter = MemInfoBytes("MemAvailable") / 4;
  ASSERT_GT(quarter, 0u);
  // Memory moves while the test runs: within 3 % either way.
  EXPECT_GT(view->GetCacheBudget(), quarter - quarter * 3 / 100);
  EXPECT_LT(view->GetCacheBudget(), quarter + quarter * 3 / 100);
}

}  // namespace
