// The view's layout and repainting across everything that changes it: File Open from either
// mode, fast scrolling while thumbnails load, entering folders, zoomed stepping, a cache
// budget smaller than the screen, and window sizes around every column and row boundary.
#include <functional>

#include <QAbstractScrollArea>
#include <QScrollBar>

#include "app/ViewerFixture.h"
#include "platform/framework/Dialogs.h"

namespace {

constexpr QRgb kRed = 0xFF0000;
constexpr QRgb kBlue = 0x0000FF;
constexpr QRgb kGreen = 0x00FF00;

class ViewLayoutTest : public ViewerTest {
 protected:
  void TearDown() override {
    AfxSetFileDialogHandler({});
    ViewerTest::TearDown();
  }
  // Ctrl+O, answered with path.
  void FileOpen(const std::string& path) {
    AfxSetFileDialogHandler([path](CFileDialog& dialog) {
      dialog.SetPathName(path);
      return IDOK;
    });
    Key(Qt::Key_O, Qt::ControlModifier);
    PumpEvents();
    PaintAll();
  }
  CRect Client() const {
    CRect client;
    view->GetClientRect(&client);
    return client;
  }
  // Pixels of the client that are neither of the two colours, with the first one found.
  int CountOther(QRgb a, QRgb b, CPoint* first = nullptr) const {
    const CRect client = Client();
    int count = 0;
    for (int y = 0; y < client.Height(); ++y) {
      for (int x = 0; x < client.Width(); ++x) {
        const QRgb p = Pixel(x, y);
        if (p != a && p != b) {
          if (count++ == 0 && first) {
            *first = CPoint(x, y);
          }
        }
      }
    }
    return count;
  }
  // Every cell of the client shows its frame and its (blue, 20 x 20) thumbnail.
  void ExpectVisibleCellsDrawn(const char* what) {
    SCOPED_TRACE(what);
    const CRect client = Client();
    const CPoint scroll = view->GetScrollPosition();
    const int columns = view->GetColumns();
    const int n = doc->GetEntryCount();
    int checked = 0;
    for (int i = 0; i < n; ++i) {
      const int x = (i % columns) * 100 - scroll.x;
      const int y = (i / columns) * 100 - scroll.y;
      // Thumbnail pixel (centred above the 6-pixel caption band) and the left frame.
      const CPoint thumb(x + 50, y + 47);
      if (thumb.x < 0 || thumb.y < 0 || thumb.x >= client.right || thumb.y >= client.bottom) {
        continue;
      }
      ++checked;
      EXPECT_EQ(Pixel(thumb.x, thumb.y), kBlue) << "thumbnail of cell " << i;
      const QRgb frameRgb = Pixel(x, thumb.y);
      EXPECT_TRUE(frameRgb == kFrameRgb || frameRgb == kSelectedRgb) << "frame of cell " << i;
      if (HasFailure()) {
        return;
      }
    }
    EXPECT_GT(checked, 0);
  }
};

// ---- File Open

TEST_F(ViewLayoutTest, FileOpenLaysOutAndRepaintsFromEitherMode) {
  for (int i = 0; i < 30; ++i) {
    Picture("p" + std::to_string(100 + i) + ".bmp", 20, 20, qRgb(0, 0, 255));
  }
  Folder("other");
  Picture("other/big-red.bmp", 1200, 900, qRgb(255, 0, 0));
  Picture("other/big-green.bmp", 1000, 800, qRgb(0, 255, 0));
  Picture("other/small-green.bmp", 40, 30, qRgb(0, 255, 0));
  WriteText(Path("other/broken.bmp"), "not a picture");
  Start(400, 300);
  PaintAll();

  // From a scrolled grid: the picture's scroll sizes, and the picture over the whole client.
  view->ScrollToPosition(CPoint(0, 400));
  ASSERT_EQ(view->GetScrollPosition().y, 400);
  FileOpen(Path("other/big-red.bmp"));
  ASSERT_TRUE(view->IsPictureMode());
  EXPECT_EQ(view->GetTotalSize(), CSize(1200, 900));
  EXPECT_TRUE(view->IsScrollBarVisible(true));
  EXPECT_TRUE(view->IsScrollBarVisible(false));
  CPoint at;
  EXPECT_EQ(CountOther(kRed, kRed, &at), 0) << "first at " << at.x << ", " << at.y;

  // From picture mode scrolled to both ends, to a picture that lies outside that range.
  view->ScrollToPosition(CPoint(5000, 5000));
  PaintAll();
  FileOpen(Path("other/small-green.bmp"));
  ASSERT_EQ(doc->GetPictureWidth(), 40);
  EXPECT_EQ(frame->GetMessageText(), Path("other/small-green.bmp"));
  EXPECT_FALSE(view->IsScrollBarVisible(true));
  EXPECT_FALSE(view->IsScrollBarVisible(false));
  const CRect client = Client();
  EXPECT_EQ(Pixel(client.Width() / 2, client.Height() / 2), kGreen);
  EXPECT_EQ(CountOther(kGreen, kBackgroundRgb, &at), 0) << "first at " << at.x << ", " << at.y;

  // And to one larger than the window, from both ends again.
  FileOpen(Path("other/big-red.bmp"));
  view->ScrollToPosition(CPoint(5000, 5000));
  PaintAll();
  FileOpen(Path("other/big-green.bmp"));
  EXPECT_EQ(CountOther(kGreen, kGreen, &at), 0) << "first at " << at.x << ", " << at.y;

  // A failed open from picture mode: the grid over the whole client, without the picture's
  // bars, back where it was left.
  view->ScrollToPosition(CPoint(5000, 5000));
  PaintAll();
  FileOpen(Path("other/broken.bmp"));
  ASSERT_FALSE(view->IsPictureMode());
  EXPECT_EQ(messages.size(), 1u);
  EXPECT_FALSE(view->IsScrollBarVisible(true));
  EXPECT_EQ(view->GetTotalSize().cy, 8 * 100);
  EXPECT_EQ(view->GetScrollPosition(), CPoint(0, 400));
  EXPECT_EQ(CountOther(kRed, kRed), Client().Width() * Client().Height()) << "no red left";
  EXPECT_EQ(CountOther(kGreen, kGreen), Client().Width() * Client().Height()) << "no green";
  ExpectVisibleCellsDrawn("grid after the failed open");

  // Opened from the grid, a picture shows at 1:1 whatever the zoom was left at.
  FileOpen(Path("other/small-green.bmp"));
  view->OnZoomIn();
  Key(Qt::Key_Escape);
  FileOpen(Path("other/small-green.bmp"));
  ASSERT_TRUE(view->IsPictureMode());
  EXPECT_EQ(view->GetZoom(), 8);
}

// ---- Fast scrolling while thumbnails load

TEST_F(ViewLayoutTest, EveryVisibleCellIsDrawnWhateverTheScrolling) {
  // Each way leaves cached thumbnails after one that is not: the paint that renders the
  // missing one must not leave those blank.
  for (int i = 0; i < 300; ++i) {
    Picture("p" + std::to_string(1000 + i) + ".bmp", 20, 20, qRgb(0, 0, 255));
  }
  Start(300, 300);
  QScrollBar* bar = view->GetScrollArea()->verticalScrollBar();
  struct Scrolling {
    const char* what;
    std::function<void()> run;
  };
  const std::vector<Scrolling> scrollings = {
      {"the last page in three columns, then four",
       [&] {
         Key(Qt::Key_End);
         PaintOnce();
         Resize(400, 300);
       }},
      {"40 wheel notches up, painting now and then",
       [&] {
         for (int i = 0; i < 40; ++i) {
           bar->setValue(bar->value() - 3 * bar->singleStep());
           if (i % 3 == 0) {
             PaintOnce();
           }
         }
       }},
      {"a few pixels at a time", [&] {
         for (int i = 0; i < 30; ++i) {
           bar->setValue(bar->value() + 7);
           PaintOnce();
         }
       }},
      {"the thumb to the bottom", [&] { bar->setValue(bar->maximum()); }},
      {"a picture that sorts first joins the cached ones",
       [&] {
         view->ScrollToPosition(CPoint(0, 0));
         PaintAll();
         Picture("a.bmp", 20, 20, qRgb(0, 0, 255));
         view->ChangeFolder(doc->GetCurrentFolder());
       }},
  };
  for (const Scrolling& scrolling : scrollings) {
    scrolling.run();
    PaintAll();
    EXPECT_FALSE(view->HasPendingPaint()) << scrolling.what;
    ExpectVisibleCellsDrawn(scrolling.what);
  }
}

// ---- Folders

TEST_F(ViewLayoutTest, EnteringAFolderShowsItsTop) {
  Folder("sub");
  for (int i = 0; i < 30; ++i) {
    Picture("p" + std::to_string(100 + i) + ".bmp", 20, 20, qRgb(0, 0, 255));
    Picture("sub/q" + std::to_string(100 + i) + ".bmp", 20, 20, qRgb(0, 0, 255));
  }
  Start(400, 300);
  PaintAll();
  view->ScrollToPosition(CPoint(0, 500));
  ASSERT_EQ(view->GetScrollPosition().y, 500);
  view->ActivateEntry(0, false);  // "sub", from the scrolled grid
  PaintAll();
  EXPECT_EQ(EntryName(0), "UP");
  EXPECT_EQ(view->GetScrollPosition(), CPoint(0, 0));
  EXPECT_EQ(Pixel(0, 50), kSelectedRgb) << "the selected \"UP\" entry is in view";
  Key(Qt::Key_Return);  // and Enter goes up as the user sees
  EXPECT_EQ(EntryName(0), "sub");
}

// ---- Zoomed stepping

TEST_F(ViewLayoutTest, ZoomedStepToASmallerPictureLeavesOnlyBackground) {
  Picture("a.bmp", 300, 200, qRgb(255, 0, 0));
  // Wider than the window at every zoom from 16 up, lower than it at 16.
  Picture("b.bmp", 260, 60, qRgb(0, 255, 0));
  Start(400, 300);
  for (const int zoom : {16, 32, 64}) {
    SCOPED_TRACE(testing::Message() << "zoom " << zoom);
    view->SetSelection(0);
    Key(Qt::Key_Return);
    ASSERT_TRUE(view->IsPictureMode());
    while (view->GetZoom() < zoom) {
      view->OnZoomIn();
    }
    view->ScrollToPosition(CPoint(100000, 100000));
    PaintAll();
    ASSERT_EQ(Pixel(Client().Width() - 1, Client().Height() - 1), kRed);
    Key(Qt::Key_Right);
    PaintAll();
    ASSERT_EQ(doc->GetPictureWidth(), 260);
    CPoint at;
    EXPECT_EQ(CountOther(kGreen, kBackgroundRgb, &at), 0) << "first at " << at.x << ", " << at.y;
    Key(Qt::Key_Escape);
  }
}

// ---- Cache budget

TEST_F(ViewLayoutTest, BudgetSmallerThanTheScreenRendersEachThumbnailOnce) {
  Start(400, 300);
  for (int i = 0; i < 12; ++i) {
    Picture("p" + std::to_string(100 + i) + ".bmp", 20, 20, qRgb(0, 0, 255));
  }
  view->SetCacheBudget(2 * 20 * 20 * 4);
  view->ChangeFolder(doc->GetCurrentFolder());
  const int before = view->GetPaintCount();
  for (int i = 0; i < 200 && view->HasPendingPaint(); ++i) {
    view->UpdateWindow();
  }
  EXPECT_FALSE(view->HasPendingPaint()) << "still rendering after 200 paints";
  EXPECT_LE(view->GetPaintCount() - before, 12 + 1) << "one paint per thumbnail and one more";
  ExpectVisibleCellsDrawn("small budget");
  // Scrolling away lets the old ones go: the cache keeps to the screen, not to every picture.
  EXPECT_LE(view->GetCacheCount(), 12);
}

// ---- Window sizes

TEST_F(ViewLayoutTest, WindowSizesAroundEveryColumnAndRowBoundarySettle) {
  for (int i = 0; i < 40; ++i) {
    Picture("p" + std::to_string(100 + i) + ".bmp", 20, 20, qRgb(0, 0, 255));
  }
  Picture("zz.bmp", 300, 200, qRgb(0, 0, 255));  // the 41st entry, for picture mode
  Start(400, 300);
  PaintAll();
  QAbstractScrollArea* area = view->GetScrollArea();
  const int bar = area->verticalScrollBar()->sizeHint().width();
  QWidget* outer = frame->GetWidget();
  // The frame around the view's area (toolbar, status bar).
  const int dx = outer->width() - area->width();
  const int dy = outer->height() - area->height();
  const auto resize = [&](int w, int h) {
    outer->resize(w + dx, h + dy);
    frame->RecalcLayout();
    PumpEvents();
    PaintAll();
  };
  const auto expectSettled = [&](int w, int h, const char* mode) {
    SCOPED_TRACE(testing::Message() << mode << " " << w << " x " << h);
    const CRect client = Client();
    const CSize total = view->GetTotalSize();
    const bool hbar = view->IsScrollBarVisible(true);
    const bool vbar = view->IsScrollBarVisible(false);
    EXPECT_EQ(client.Width(), area->width() - (vbar ? bar : 0));
    EXPECT_EQ(client.Height(), area->height() - (hbar ? bar : 0));
    EXPECT_EQ(hbar, total.cx > client.Width());
    EXPECT_EQ(vbar, total.cy > client.Height());
    EXPECT_FALSE(view->HasPendingPaint());
  };

  // Grid: 41 entries in cells of 100.
  for (int columns = 1; columns <= 11; ++columns) {
    for (const int w : {columns * 100 - 1, columns * 100, columns * 100 + bar - 1,
                        columns * 100 + bar}) {
      const int fit = std::max(w / 100, 1);
      const int narrow = std::max((w - bar) / 100, 1);
      for (const int rows : {(41 + fit - 1) / fit, (41 + narrow - 1) / narrow}) {
        // A horizontal bar only comes with a single column narrower than its cell.
        for (const int h : {rows * 100 - 1, rows * 100, rows * 100 + (w < 100 ? bar : 1)}) {
          resize(w, std::max(h, 60));
          expectSettled(w, h, "grid");
          const CRect client = Client();
          EXPECT_EQ(view->GetColumns(), std::max<int>(client.Width() / 100, 1));
          ExpectVisibleCellsDrawn("grid");
          const int right = view->GetColumns() * 100 - view->GetScrollPosition().x;
          if (right < client.Width()) {
            EXPECT_EQ(Pixel(right, client.Height() / 2), kBackgroundRgb) << "right of the grid";
          }
          if (HasFailure()) {
            return;
          }
        }
      }
    }
  }

  // Picture mode: the 300 x 200 picture.
  view->SetSelection(40);
  Key(Qt::Key_Return);
  ASSERT_TRUE(view->IsPictureMode());
  for (const int w : {299, 300, 300 + bar - 1, 300 + bar}) {
    for (const int h : {199, 200, 200 + bar - 1, 200 + bar}) {
      resize(w, h);
      expectSettled(w, h, "picture");
      const CRect picture = view->GetPictureRect();
      EXPECT_EQ(Pixel(std::max<int>(picture.left, 0), std::max<int>(picture.top, 0)), kBlue);
      EXPECT_EQ(CountOther(kBlue, kBackgroundRgb), 0);
      if (HasFailure()) {
        return;
      }
    }
  }
  // The sizes of the report, as whole windows.
  Key(Qt::Key_Escape);
  for (const int w : {1000, 1001}) {
    outer->resize(w, 560);
    frame->RecalcLayout();
    PumpEvents();
    PaintAll();
    expectSettled(w, 560, "window");
  }
}

}  // namespace
