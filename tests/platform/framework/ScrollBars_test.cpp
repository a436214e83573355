// Scroll bars that come and go because of each other: a view whose extent follows its client
// width (a grid of cells) lays itself out again from every OnSize, and the bars must settle
// at every window size.
#include <gtest/gtest.h>

#include <algorithm>

#include <QAbstractScrollArea>
#include <QScrollBar>

#include "platform/framework/Dc.h"
#include "platform/framework/QtTestApp.h"
#include "platform/framework/View.h"

namespace {

// count cells of edge cell, as many columns as the client width holds (at least one); with
// no cells the extent stays whatever was set.
class GridView : public CScrollView {
 public:
  GridView(int count, int cell) : m_count(count), m_cell(cell) {}
  void OnDraw(CDC* /*dc*/) override {}
  void OnSize(UINT type, int cx, int cy) override {
    ++depth;
    maxDepth = std::max(maxDepth, depth);
    CScrollView::OnSize(type, cx, cy);
    Layout();
    --depth;
  }
  void Layout() {
    if (m_count == 0) {
      return;
    }
    CRect client;
    GetClientRect(&client);
    columns = std::max<int>(client.Width() / m_cell, 1);
    const int rows = (m_count + columns - 1) / columns;
    SetScrollSizes(MM_TEXT, CSize(columns * m_cell, rows * m_cell),
                   CSize(client.Width(), client.Height()), CSize(1, m_cell));
  }

  int columns = 1;
  int depth = 0;
  int maxDepth = 0;

 private:
  int m_count;
  int m_cell;
};

class ScrollBarsTest : public ::testing::Test {
 protected:
  void SetUp() override { EnsureQtApp(); }
  void TearDown() override {
    if (view) {
      view->DestroyWindow();  // deletes the view
    }
    PumpEvents();
  }
  void Make(int count, int cell) {
    view = new GridView(count, cell);
    ASSERT_TRUE(view->Create(nullptr, 1, nullptr));
    view->GetWidget()->resize(400, 300);
    view->GetWidget()->show();
    view->Layout();
    PumpEvents();
    extent = view->GetScrollArea()->verticalScrollBar()->sizeHint().width();
  }
  // The view's outer size, bars included.
  void Outer(int w, int h) {
    view->GetWidget()->resize(w, h);
    PumpEvents();
  }

  GridView* view = nullptr;
  int extent = 0;
};

// Each bar is shown exactly when the extent does not fit the room the other bar leaves.
void ExpectSettled(GridView* view, int outerW, int outerH, int cell, const char* what) {
  SCOPED_TRACE(testing::Message() << what << " " << outerW << " x " << outerH);
  CRect client;
  view->GetClientRect(&client);
  const CSize total = view->GetTotalSize();
  const bool h = view->IsScrollBarVisible(true);
  const bool v = view->IsScrollBarVisible(false);
  EXPECT_EQ(view->columns, std::max<int>(client.Width() / cell, 1)) << "laid out for the client";
  EXPECT_EQ(h, total.cx > client.Width());
  EXPECT_EQ(v, total.cy > client.Height());
  EXPECT_LE(view->maxDepth, 2) << "a bar shown or hidden lays out once more, not for ever";
  const int barW = view->GetScrollArea()->verticalScrollBar()->sizeHint().width();
  const int barH = view->GetScrollArea()->horizontalScrollBar()->sizeHint().height();
  EXPECT_EQ(client.Width(), outerW - (v ? barW : 0));
  EXPECT_EQ(client.Height(), outerH - (h ? barH : 0));
}

TEST_F(ScrollBarsTest, GridSettlesAroundEveryColumnAndRowBoundary) {
  constexpr int kCell = 100;
  struct Case {
    int count;
  };
  for (const Case& c : {Case{40}, Case{7}}) {
    Make(c.count, kCell);
    // Widths on both sides of every column boundary, with and without a vertical bar;
    // heights on both sides of every row count those columns give, with and without a
    // horizontal bar.
    for (int columns = 1; columns <= 11; ++columns) {
      for (int dw : {-1, 0}) {
        for (int bar : {0, extent}) {
          const int w = columns * kCell + bar + dw;
          for (int k : {columns - 1, columns}) {
            const int rows = (c.count + std::max(k, 1) - 1) / std::max(k, 1);
            for (int dh : {-1, 0}) {
              for (int hbar : {0, extent}) {
                const int h = std::max(rows * kCell + hbar + dh, 40);
                view->maxDepth = 0;
                Outer(w, h);
                ExpectSettled(view, w, h, kCell, "grid");
                if (HasFailure()) {
                  return;
                }
              }
            }
          }
        }
      }
    }
    view->DestroyWindow();
    view = nullptr;
  }
}

TEST_F(ScrollBarsTest, FixedExtentShowsTheBarsItNeeds) {
  // A fixed extent, as a picture has: 300 x 200 in rooms around it.
  Make(0, 1);
  const auto check = [&](int w, int h) {
    view->SetScrollSizes(CScrollView::MM_TEXT, CSize(300, 200));
    Outer(w, h);
    view->SetScrollSizes(CScrollView::MM_TEXT, CSize(300, 200));
    CRect client;
    view->GetClientRect(&client);
    const bool hbar = view->IsScrollBarVisible(true);
    const bool vbar = view->IsScrollBarVisible(false);
    // No bar without need, and the client shows everything unless a bar says otherwise.
    EXPECT_EQ(hbar, 300 > client.Width()) << w << " x " << h;
    EXPECT_EQ(vbar, 200 > client.Height()) << w << " x " << h;
    // Room for the whole extent means no bar at all.
    if (w >= 300 && h >= 200) {
      EXPECT_FALSE(hbar || vbar) << w << " x " << h;
    }
  };
  for (int dw : {-1, 0, 1}) {
    for (int bw : {0, extent}) {
      for (int dh : {-1, 0, 1}) {
        for (int bh : {0, extent}) {
          check(300 + bw + dw, 200 + bh + dh);
        }
      }
    }
  }
}

}  // namespace
