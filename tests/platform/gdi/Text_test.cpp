// Fonts and DrawText on memory contexts: measuring, alignment, clipping, colours and
// background modes.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>

#include <cstdlib>

#include "platform/gdi/DeviceContext.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/Text.h"

namespace {

// Same once-per-process setup as the printer tests; fonts need a running GUI application.
void EnsureGuiApp() {
  if (QCoreApplication::instance() == nullptr) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "gdi_tests";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);
  }
}

class TextTest : public ::testing::Test {
 protected:
  // The 200 x 60 context is painted white, so any non-white pixel counts as ink. The old font is
  // kept so TearDown can reselect it, since a selected font cannot be deleted.
  void SetUp() override {
    EnsureGuiApp();
    dc = GdiCreateTestContext(200, 60, GdiScreenCaps());
    ASSERT_NE(dc, nullptr);
    white = CreateSolidBrush(RGB(255, 255, 255));
    RECT all{0, 0, 200, 60};
    FillRect(dc, &all, white);
    // A negative height asks for a character height of 10 pixels.
    font = CreateFont(-10, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                      CLIP_DEFAULT_PRECIS, PROOF_QUALITY, DEFAULT_PITCH | FF_SWISS, "Small Fonts");
    ASSERT_NE(font, nullptr);
    previousFont = SelectObject(dc, font);
  }
  void TearDown() override {
    SelectObject(dc, previousFont);
    EXPECT_TRUE(DeleteObject(font));
    DeleteDC(dc);
    DeleteObject(white);
  }
  QImage& Pixels() { return *dc->Image(); }
  // Columns [first, last] that hold a pixel other than white, within rows [top, bottom).
  std::pair<int, int> InkColumns(int top, int bottom) {
    int first = -1;
    int last = -1;
    for (int x = 0; x < Pixels().width(); ++x) {
      for (int y = top; y < bottom; ++y) {
        if ((Pixels().pixel(x, y) & 0xFFFFFF) != 0xFFFFFF) {
          if (first < 0) first = x;
          last = x;
          break;
        }
      }
    }
    return {first, last};
  }

  HDC dc = nullptr;
  HBRUSH white = nullptr;
  HFONT font = nullptr;
  HGDIOBJ previousFont = nullptr;
};

// One vertically centred line, with & shown literally.
constexpr UINT kSingle = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX;

TEST_F(TextTest, MissingFacesFallBackOnATenPixelSans) {
  EXPECT_EQ(previousFont, GdiDefaultFont()) << "a fresh context has the default font";
  TEXTMETRIC tm{};
  ASSERT_TRUE(GetTextMetrics(dc, &tm));
  EXPECT_GE(tm.tmHeight, 10);
  EXPECT_LE(tm.tmHeight, 13);
  EXPECT_EQ(tm.tmAscent + tm.tmDescent, tm.tmHeight);
  EXPECT_EQ(tm.tmWeight, FW_NORMAL);
}

TEST_F(TextTest, MeasuringReturnsTheExtentAndDrawsNothing) {
  SIZE extent{};
  ASSERT_TRUE(GetTextExtentPoint32(dc, "caption.jpg", -1, &extent));
  RECT r{5, 7, 100, 18};
  // DT_CALCRECT returns the height and grows the rectangle to the text's extent from its top-left
  // corner without drawing, as the ink check below confirms.
  const int height = DrawText(dc, "caption.jpg", -1, &r, kSingle | DT_CALCRECT);
  EXPECT_EQ(height, extent.cy);
  EXPECT_EQ(r.left, 5);
  EXPECT_EQ(r.top, 7);
  EXPECT_EQ(r.right, 5 + extent.cx);
  EXPECT_EQ(r.bottom, 7 + extent.cy);
  EXPECT_EQ(InkColumns(0, 60).first, -1);

  SIZE longer{};
  GetTextExtentPoint32(dc, "caption.jpg, a longer one", -1, &longer);
  EXPECT_GT(longer.cx, extent.cx);
  SIZE counted{};
  // 11 is the length of "caption.jpg", so the prefix measures the same as the short text.
  GetTextExtentPoint32(dc, "caption.jpg, a longer one", 11, &counted);
  EXPECT_EQ(counted.cx, extent.cx) << "count limits the text";
}

TEST_F(TextTest, CentredTextSitsInTheMiddle) {
  SIZE extent{};
  GetTextExtentPoint32(dc, "mmm", -1, &extent);
  RECT r{20, 10, 120, 30};
  EXPECT_GT(DrawText(dc, "mmm", -1, &r, kSingle | DT_CENTER), 0);
  const auto [first, last] = InkColumns(0, 60);
  // The rectangle is 100 wide. For example, an extent of 24 gives a left edge of 20 + 38 = 58.
  const int expectedLeft = 20 + (100 - extent.cx) / 2;
  EXPECT_GE(first, expectedLeft - 1);
  EXPECT_LE(last, expectedLeft + extent.cx);
  // Centred: the margins on both sides differ by at most a couple of pixels.
  EXPECT_LE(std::abs((first - 20) - (120 - 1 - last)), 3);
}

TEST_F(TextTest, LongTextStartsAtTheLeftAndIsCutAtTheRight) {
  RECT r{30, 10, 80, 21};
  // The right edge of 80 is exclusive, so clipped ink ends at column 79. Rows 9 and 21 lie just
  // outside the rectangle's rows 10 to 20.
  DrawText(dc, "a_very_long_caption_that_cannot_fit.jpg", -1, &r, kSingle | DT_LEFT);
  const auto [first, last] = InkColumns(0, 60);
  EXPECT_GE(first, 30);
  EXPECT_LE(first, 32);
  EXPECT_EQ(last, 79) << "ink reaches the clip edge and stops there";
  for (int x = 0; x < 200; ++x) {
    for (int y : {0, 9, 21, 59}) {
      EXPECT_EQ(Pixels().pixel(x, y) & 0xFFFFFF, 0xFFFFFFu) << x << "," << y;
    }
  }
}

TEST_F(TextTest, NoClipLetsTextRunOut) {
  RECT r{30, 10, 40, 21};
  DrawText(dc, "wide text here", -1, &r, kSingle | DT_NOCLIP);
  EXPECT_GT(InkColumns(0, 60).second, 60);
}

TEST_F(TextTest, ColourAndBackgroundModes) {
  SetTextColor(dc, RGB(255, 0, 0));
  // SetBkMode returns the previous mode, OPAQUE on a fresh context.
  EXPECT_EQ(SetBkMode(dc, TRANSPARENT), OPAQUE);
  RECT r{0, 0, 100, 20};
  DrawText(dc, "HHH", -1, &r, kSingle);
  bool red = false;
  bool other = false;
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 100; ++x) {
      const QRgb p = Pixels().pixel(x, y) & 0xFFFFFF;
      red = red || p == 0xFF0000;
      other = other || (p != 0xFF0000 && p != 0xFFFFFF);
    }
  }
  EXPECT_TRUE(red);
  EXPECT_FALSE(other) << "no anti-aliasing, nothing but text and background";

  // Opaque: the text's box is filled with the background colour.
  SetBkMode(dc, OPAQUE);
  SetBkColor(dc, RGB(0, 0, 255));
  RECT r2{0, 30, 100, 50};
  DrawText(dc, "HHH", -1, &r2, kSingle);
  // Column 99 is beyond the text itself, so the opaque fill covers only the text's box, not the
  // whole rectangle.
  EXPECT_EQ(Pixels().pixel(0, 40) & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(Pixels().pixel(99, 40) & 0xFFFFFF, 0xFFFFFFu);
}

TEST_F(TextTest, PrefixesAreHiddenUnlessAskedNotTo) {
  SIZE plain{};
  GetTextExtentPoint32(dc, "Open", -1, &plain);
  RECT r{0, 0, 200, 20};
  // Without DT_NOPREFIX the & is hidden and takes no width.
  DrawText(dc, "&Open", -1, &r, DT_SINGLELINE | DT_CALCRECT);
  EXPECT_EQ(r.right, plain.cx);
  RECT raw{0, 0, 200, 20};
  DrawText(dc, "&Open", -1, &raw, kSingle | DT_CALCRECT);
  EXPECT_GT(raw.right, plain.cx);
}

TEST_F(TextTest, MultipleLinesStack) {
  RECT one{0, 0, 200, 60};
  const int h1 = DrawText(dc, "one", -1, &one, DT_CALCRECT);
  RECT two{0, 0, 200, 60};
  const int h2 = DrawText(dc, "one\ntwo", -1, &two, DT_CALCRECT);
  EXPECT_EQ(h2, 2 * h1);
  RECT wrapped{0, 0, 40, 60};
  // A 40-pixel width fits one word per line, giving three lines.
  const int h3 = DrawText(dc, "aaaa bbbb cccc", -1, &wrapped, DT_WORDBREAK | DT_CALCRECT);
  EXPECT_EQ(h3, 3 * h1);
}

TEST_F(TextTest, BadArgumentsFailQuietly) {
  RECT r{0, 0, 10, 10};
  EXPECT_EQ(DrawText(nullptr, "x", -1, &r, 0), 0);
  EXPECT_EQ(DrawText(dc, "x", -1, nullptr, 0), 0);
  EXPECT_EQ(DrawText(dc, static_cast<const char*>(nullptr), -1, &r, DT_CALCRECT), 0);
  EXPECT_EQ(SetBkMode(dc, 7), 0);
  EXPECT_EQ(CreateFontIndirect(nullptr), nullptr);
  // The font is still selected in dc, so deleting it is refused and TearDown's delete succeeds
  // later.
  EXPECT_FALSE(DeleteObject(font)) << "a selected font stays alive";
  const std::u16string wide = u"wide";
  RECT w{0, 0, 100, 20};
  // The wide-character overload takes the same path.
  EXPECT_GT(DrawText(dc, wide.c_str(), -1, &w, kSingle | DT_CALCRECT), 0);
}

}  // namespace
