// Window surfaces: invalidation with and without erasing, delayed and immediate painting,
// scrolling the surface, and the scroll view's sizes and positions.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QScrollBar>

#include "platform/framework/MiniApp.h"
#include "platform/framework/QtTestApp.h"

namespace {

using namespace mini;

// Each test gets a fresh application with the view's client fixed at 300x200. Its startup paints
// have already been delivered and forgotten, so paints starts empty.
class PaintingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApp();
    app = std::make_unique<MiniApp>();
    ASSERT_TRUE(app->InitInstance());
    frame = dynamic_cast<MiniFrame*>(app->m_pMainWnd);
    view = dynamic_cast<MiniView*>(frame->GetActiveView());
    // Fixing the size makes the tests' coordinates known. Pumping then delivers the first paints
    // before they are cleared.
    frame->SetViewClientSize(300, 200);
    PumpEvents();
    view->paints.clear();
  }
  void TearDown() override {
    // The main window may already be gone if a test closed it. Pumping after the reset delivers
    // events left over from teardown.
    if (app->m_pMainWnd) {
      app->m_pMainWnd->OnClose();
    }
    app.reset();
    PumpEvents();
  }
  // The alpha byte is masked off so a pixel compares directly with 0xRRGGBB constants such as
  // kGreen.
  QRgb Pixel(int x, int y) { return view->GetSurface().pixel(x, y) & 0xFFFFFF; }

  std::unique_ptr<MiniApp> app;
  MiniFrame* frame = nullptr;
  MiniView* view = nullptr;
};

constexpr QRgb kGreen = 0x00FF00;  // painted with erasing
constexpr QRgb kBlue = 0x0000FF;   // painted without

TEST_F(PaintingTest, ClientSizeAndSurfaceFollowTheFrame) {
  CRect client;
  view->GetClientRect(&client);
  EXPECT_EQ(client, CRect(0, 0, 300, 200));
  EXPECT_EQ(view->GetSurface().size(), QSize(300, 200));
  EXPECT_FALSE(view->HasPendingPaint());
}

// Two non-erasing invalidations merge into one pending region, which is painted once when the
// event loop runs. That paint also clears the global pending state.
TEST_F(PaintingTest, InvalidationsGatherIntoOnePaintLater) {
  const CRect a(10, 10, 20, 20);
  const CRect b(50, 60, 70, 80);
  view->InvalidateRect(&a, FALSE);
  view->InvalidateRect(&b, FALSE);
  EXPECT_TRUE(view->HasPendingPaint());
  EXPECT_TRUE(AfxAnyPaintPending());
  EXPECT_TRUE(view->paints.empty()) << "nothing is painted before the event loop runs";
  EXPECT_TRUE(PumpUntil([&] { return !view->paints.empty(); }));
  ASSERT_EQ(view->paints.size(), 1u);
  EXPECT_FALSE(view->paints[0].erase);
  // CRect holds corners but QRegion takes a width and height. (10,10,20,20) becomes
  // QRegion(10,10,10,10), and (50,60,70,80) becomes QRegion(50,60,20,20).
  EXPECT_EQ(view->paints[0].region, QRegion(10, 10, 10, 10) + QRegion(50, 60, 20, 20));
  EXPECT_FALSE(AfxAnyPaintPending());
  EXPECT_EQ(Pixel(15, 15), kBlue);
  EXPECT_EQ(Pixel(55, 65), kBlue);
  EXPECT_NE(Pixel(30, 30), kBlue) << "outside the region nothing is drawn";
}

// The erase flag belongs to the whole merged region. One erasing invalidation makes the single
// paint erasing, so even pixel (5, 5) from the non-erasing rectangle comes out green.
TEST_F(PaintingTest, OneErasingInvalidationErasesTheWholeRegion) {
  const CRect a(0, 0, 10, 10);
  const CRect b(100, 100, 110, 110);
  view->InvalidateRect(&a, FALSE);
  view->InvalidateRect(&b, TRUE);
  // UpdateWindow paints at once rather than waiting for the event loop, which is why no pumping is
  // needed here.
  view->UpdateWindow();
  ASSERT_EQ(view->paints.size(), 1u);
  EXPECT_TRUE(view->paints[0].erase);
  EXPECT_EQ(Pixel(5, 5), kGreen);
  view->UpdateWindow();
  EXPECT_EQ(view->paints.size(), 1u) << "nothing left to paint";
}

TEST_F(PaintingTest, InvalidationOutsideTheClientIsDropped) {
  const CRect outside(400, 400, 500, 500);
  view->InvalidateRect(&outside, TRUE);
  EXPECT_FALSE(view->HasPendingPaint());
  const CRect across(290, 190, 400, 400);
  // (290,190)-(400,400) clipped to the 300x200 client leaves the 10x10 corner at (290, 190).
  view->InvalidateRect(&across, TRUE);
  EXPECT_EQ(view->GetUpdateRegion(), QRegion(290, 190, 10, 10));
  view->ValidateRect(nullptr);
  EXPECT_FALSE(view->HasPendingPaint());
}

TEST_F(PaintingTest, HiddenWindowsKeepTheirRegionUntilShown) {
  // Hiding the frame hides its view. UpdateWindow then paints nothing and the region stays
  // pending.
  frame->ShowWindow(SW_HIDE);
  view->Invalidate(FALSE);
  view->UpdateWindow();
  EXPECT_TRUE(view->paints.empty());
  EXPECT_TRUE(view->HasPendingPaint());
  EXPECT_FALSE(AfxAnyPaintPending()) << "a hidden window is not waited for";
  frame->ShowWindow(SW_SHOW);
  view->UpdateWindow();
  EXPECT_EQ(view->paints.size(), 1u);
}

TEST_F(PaintingTest, InvalidatingTheFrameInvalidatesItsView) {
  // The frame's invalidation, with its erase request, reaches the child view's own update region.
  frame->Invalidate(TRUE);
  EXPECT_TRUE(view->HasPendingPaint());
  EXPECT_TRUE(view->IsErasePending());
}

TEST_F(PaintingTest, ScrollingMovesPixelsAndInvalidatesTheUncoveredStrip) {
  view->SetScrollSizes(CScrollView::MM_TEXT, CSize(300, 1000), CSize(300, 100), CSize(1, 10));
  PumpEvents();
  view->Invalidate(FALSE);
  view->UpdateWindow();  // all blue
  CRect client;
  view->GetClientRect(&client);
  // Mark row 50 red, then scroll down by 30: the red row moves up to row 20.
  for (int x = 0; x < client.Width(); ++x) {
    view->GetSurface().setPixel(x, 50, qRgb(255, 0, 0));
  }
  view->paints.clear();
  // Scrolling copies the existing pixels 30 rows up, so row 50 lands on row 20. Only the newly
  // exposed strip at the bottom becomes invalid.
  view->ScrollToPosition(CPoint(0, 30));
  EXPECT_EQ(view->GetScrollPosition(), CPoint(0, 30));
  EXPECT_EQ(Pixel(5, 20), 0xFF0000u);
  // With client height 200 the strip is QRegion(0, 170, 300, 30). It is marked for erasing, so its
  // last row paints green.
  EXPECT_EQ(view->GetUpdateRegion(), QRegion(0, client.Height() - 30, client.Width(), 30));
  EXPECT_TRUE(view->IsErasePending());
  view->UpdateWindow();
  EXPECT_EQ(Pixel(5, client.Height() - 1), kGreen);
}

TEST_F(PaintingTest, ScrollSizesLimitThePositionAndShowBars) {
  // A 250x150 total fits inside the 300x200 client. Neither bar shows, and any position is clamped
  // back to (0, 0).
  view->SetScrollSizes(CScrollView::MM_TEXT, CSize(250, 150));
  EXPECT_FALSE(view->IsScrollBarVisible(false));
  EXPECT_FALSE(view->IsScrollBarVisible(true));
  view->ScrollToPosition(CPoint(40, 40));
  EXPECT_EQ(view->GetScrollPosition(), CPoint(0, 0));

  // A total of 1600x800 overflows both ways, so both bars appear and narrow the client. The limit
  // is the total minus the shrunken client, and the vertical page step equals the 200 page height.
  view->SetScrollSizes(CScrollView::MM_TEXT, CSize(1600, 800), CSize(300, 200), CSize(1, 1));
  PumpEvents();
  EXPECT_TRUE(view->IsScrollBarVisible(false));
  EXPECT_TRUE(view->IsScrollBarVisible(true));
  CRect client;
  view->GetClientRect(&client);
  EXPECT_LT(client.Width(), 300) << "the bars take room from the client";
  EXPECT_EQ(view->GetScrollLimit(), CSize(1600 - client.Width(), 800 - client.Height()));
  EXPECT_EQ(view->GetScrollArea()->verticalScrollBar()->pageStep(), 200);
  view->ScrollToPosition(CPoint(5000, 5000));
  EXPECT_EQ(view->GetScrollPosition(), CPoint(1600 - client.Width(), 800 - client.Height()));

  // A smaller extent pulls the position back inside (the vertical bar narrows the client
  // below 300, so a little horizontal scrolling remains).
  view->SetScrollSizes(CScrollView::MM_TEXT, CSize(300, 400), CSize(300, 200), CSize(1, 1));
  PumpEvents();
  view->GetClientRect(&client);
  EXPECT_EQ(view->GetScrollPosition(), CPoint(300 - client.Width(), 400 - client.Height()));
}

// Without page and line sizes, the page is a tenth of the total and the line a tenth of the page.
// So 1000x2000 gives a 100x200 page and a 10x20 line.
TEST_F(PaintingTest, DefaultScrollSizesAreTenthsOfTheTotal) {
  view->SetScrollSizes(CScrollView::MM_TEXT, CSize(1000, 2000));
  EXPECT_EQ(view->GetPageSize(), CSize(100, 200));
  EXPECT_EQ(view->GetLineSize(), CSize(10, 20));
  EXPECT_EQ(view->GetMapMode(), CScrollView::MM_TEXT);
}

}  // namespace

namespace {

// With drawThroughDc the base paint path runs: one erase to white, then OnDraw's red square at
// logical (10,10)-(20,20). Pixel (15, 15) is red, and (25, 25) is only erased.
TEST_F(PaintingTest, PaintContextErasesThenDrawsAtTheScrollPosition) {
  view->drawThroughDc = true;
  view->SetScrollSizes(CScrollView::MM_TEXT, CSize(300, 1000), CSize(300, 100), CSize(1, 10));
  PumpEvents();
  // Dirty the surface so that erasing shows.
  view->GetSurface().fill(Qt::black);
  view->erases = 0;
  view->Invalidate(TRUE);
  view->UpdateWindow();
  EXPECT_EQ(view->erases, 1);
  EXPECT_EQ(Pixel(15, 15), 0xFF0000u);
  EXPECT_EQ(Pixel(25, 25), 0xFFFFFFu) << "erased to the window's white";

  // Scrolling by 5 exposes a 5-row strip that is erased, making the second erase. The following
  // non-erasing repaint draws the square at pixel rows 5 to 14.
  view->ScrollToPosition(CPoint(0, 5));
  view->UpdateWindow();
  EXPECT_EQ(view->erases, 2) << "the uncovered strip is erased";
  view->Invalidate(FALSE);
  view->UpdateWindow();
  EXPECT_EQ(view->erases, 2) << "no erasing was asked for";
  EXPECT_EQ(Pixel(15, 5), 0xFF0000u) << "logical (15, 10) is 5 pixels higher now";
  EXPECT_EQ(Pixel(15, 14), 0xFF0000u);
}

// Only (0,0)-(12,12) is invalid, so the erase and the square both stop at its edge. Pixel (11, 11)
// is in the square's overlap, (5, 5) is only erased, and (15, 15) keeps its black.
TEST_F(PaintingTest, PaintContextStaysInsideTheInvalidatedRegion) {
  view->drawThroughDc = true;
  view->GetSurface().fill(Qt::black);
  const CRect part(0, 0, 12, 12);
  view->InvalidateRect(&part, TRUE);
  view->UpdateWindow();
  EXPECT_EQ(Pixel(11, 11), 0xFF0000u);
  EXPECT_EQ(Pixel(15, 15), 0x000000u) << "outside the region nothing changed";
  EXPECT_EQ(Pixel(5, 5), 0xFFFFFFu);
}

// A client DC draws straight onto the surface without any invalidation. FrameRect outlines the
// 300x200 client one pixel wide, so both corners turn blue while (1, 1) keeps the black fill.
TEST_F(PaintingTest, ClientContextDrawsAtOnceOutsidePainting) {
  view->GetSurface().fill(Qt::black);
  {
    CClientDC dc(view);
    ASSERT_NE(dc.GetSafeHdc(), nullptr);
    CBrush brush(RGB(0, 0, 255));
    const CRect r(0, 0, 300, 200);
    dc.FrameRect(&r, &brush);
  }
  EXPECT_EQ(Pixel(0, 0), 0x0000FFu);
  EXPECT_EQ(Pixel(299, 199), 0x0000FFu);
  EXPECT_EQ(Pixel(1, 1), 0x000000u);
  EXPECT_FALSE(view->HasPendingPaint()) << "drawing is not an invalidation";

  // The flat calls reach the same surface through the window's handle.
  HDC dc = GetDC(view->GetSafeHwnd());
  ASSERT_NE(dc, nullptr);
  // SetPixel returns the colour it set, here exactly green.
  EXPECT_EQ(SetPixel(dc, 3, 3, RGB(0, 255, 0)), RGB(0, 255, 0));
  EXPECT_EQ(ReleaseDC(view->GetSafeHwnd(), dc), 1);
  EXPECT_EQ(Pixel(3, 3), 0x00FF00u);
  // The address of a local HDC variable is not a window handle, so GetDC refuses it.
  EXPECT_EQ(GetDC(reinterpret_cast<HWND>(&dc)), nullptr) << "not a window";
}

}  // namespace
