// Window surfaces on a screen of two pixels per unit. The whole process must run at that
// density (QT_SCALE_FACTOR=2, as the framework-high-density test runs them); elsewhere these
// tests are skipped.
#include <gtest/gtest.h>

#include <cstdlib>

#include <QWidget>

#include "platform/framework/MiniApp.h"
#include "platform/framework/QtTestApp.h"

namespace {

using namespace mini;

constexpr QRgb kRed = 0xFF0000;

// Pixels in one-pixel cells, so that a surface shown enlarged or moved by the wrong amount
// shows something else.
QRgb Cell(int x, int y) {
  return (x + y) % 2 == 0 ? 0x000000 : 0xFFFFFF;
}

class HiDpiPaintingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApp();
    const qreal ratio = qApp->devicePixelRatio();
    if (const char* expected = std::getenv("PICTAVO_EXPECT_PIXEL_RATIO")) {
      ASSERT_EQ(ratio, std::atof(expected)) << "the screen's pixel ratio";
    } else if (ratio != 2.0) {
      GTEST_SKIP() << "needs QT_SCALE_FACTOR=2 (the framework-high-density test)";
    }
    app = std::make_unique<MiniApp>();
    ASSERT_TRUE(app->InitInstance());
    frame = dynamic_cast<MiniFrame*>(app->m_pMainWnd);
    view = dynamic_cast<MiniView*>(frame->GetActiveView());
    frame->SetViewClientSize(300, 200);
    PumpEvents();
    view->drawThroughDc = true;
  }
  void TearDown() override {
    if (app && app->m_pMainWnd) {
      app->m_pMainWnd->OnClose();
    }
    app.reset();
    PumpEvents();
  }
  QRgb Pixel(int x, int y) const { return view->GetSurface().pixel(x, y) & 0xFFFFFF; }
  // Draws the cells over w x h pixels from pixel (x, y) of the client, through a client
  // context switched to pixels.
  void DrawCells(int x, int y, int w, int h) {
    CClientDC dc(view);
    ASSERT_NE(dc.GetSafeHdc(), nullptr);
    EXPECT_DOUBLE_EQ(dc.GetPixelRatio(), 2.0);
    dc.SetPixelUnits(TRUE);
    for (int j = 0; j < h; ++j) {
      for (int i = 0; i < w; ++i) {
        const QRgb c = Cell(i, j);
        const CRect one(x + i, y + j, x + i + 1, y + j + 1);
        dc.FillSolidRect(&one, RGB(qRed(c), qGreen(c), qBlue(c)));
      }
    }
  }
  ::testing::AssertionResult ShowsCells(int x, int y, int w, int h) const {
    for (int j = 0; j < h; ++j) {
      for (int i = 0; i < w; ++i) {
        if (Pixel(x + i, y + j) != Cell(i, j)) {
          return ::testing::AssertionFailure() << "pixel " << x + i << "," << y + j;
        }
      }
    }
    return ::testing::AssertionSuccess();
  }

  std::unique_ptr<MiniApp> app;
  MiniFrame* frame = nullptr;
  MiniView* view = nullptr;
};

TEST_F(HiDpiPaintingTest, TheSurfaceHoldsTheScreensPixelsAndTheScreenShowsThem) {
  CRect client;
  view->GetClientRect(&client);
  EXPECT_EQ(client, CRect(0, 0, 300, 200)) << "the client is in units";
  EXPECT_EQ(view->GetSurface().size(), QSize(600, 400));
  EXPECT_EQ(view->GetSurface().devicePixelRatio(), 2.0);

  // Drawing in units covers two by two pixels per unit.
  view->Invalidate(TRUE);
  view->UpdateWindow();
  EXPECT_EQ(Pixel(20, 20), kRed);
  EXPECT_EQ(Pixel(39, 39), kRed);
  EXPECT_NE(Pixel(40, 39), kRed);
  EXPECT_NE(Pixel(19, 20), kRed);

  DrawCells(101, 51, 9, 7);
  EXPECT_TRUE(ShowsCells(101, 51, 9, 7));
  // What the screen shows is the surface, pixel for pixel.
  const QImage shown = view->GetClientWidget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(shown.size(), QSize(600, 400));
  int differing = 0;
  for (int y = 0; y < 400; ++y) {
    for (int x = 0; x < 600; ++x) {
      differing += (shown.pixel(x, y) & 0xFFFFFF) != Pixel(x, y);
    }
  }
  EXPECT_EQ(differing, 0);
}

TEST_F(HiDpiPaintingTest, ScrollingMovesThePixelsTwicePerUnit) {
  view->Invalidate(TRUE);
  view->UpdateWindow();
  DrawCells(101, 51, 9, 7);
  view->ScrollWindow(3, -2);
  EXPECT_TRUE(ShowsCells(107, 47, 9, 7));
  // The uncovered strips wait to be painted, in units.
  EXPECT_TRUE(view->GetUpdateRegion().contains(QRect(0, 0, 3, 200)));
  EXPECT_TRUE(view->GetUpdateRegion().contains(QRect(0, 198, 300, 2)));
  EXPECT_FALSE(view->GetUpdateRegion().contains(QPoint(3, 197)));
}

}  // namespace
